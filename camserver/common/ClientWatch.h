#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "camserver/common/ServerLog.h"
#include "platform/win/Socket.h"

// Whether the client of a request still waits for its reply. A client gives up after the command's exposure
// plus a margin of its own, and then closes its connection; a server that was held up meanwhile (stopped,
// swapped out, waiting for the camera) must not acquire for it: an exposure nobody receives is a hole exposed
// for nothing, and the next request would be served an image taken at another place.
class ClientWatch {
public:
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

    // Watched from now on (the command has just arrived); clock gives the time (the steady clock when empty).
    ClientWatch(const platform::TcpSocket& connection, int32_t exposureMs, std::chrono::milliseconds margin,
                SteadyClock clock);

    // Why the client no longer waits ("closed its connection", "gave up waiting"), or empty while it waits.
    std::string Gone() const;

    // When the client has gone: the request's row is left to the caller, and the row (peer, "Dropped",
    // "The client has gone (<why>): nothing is acquired") goes to the log. True when it has gone.
    bool DropIfGone(ServerLog& log, const std::string& peer) const;

private:
    const platform::TcpSocket& connection_;
    SteadyClock clock_;
    std::chrono::steady_clock::time_point deadline_;
};
