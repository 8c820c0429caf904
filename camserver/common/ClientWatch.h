#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/Socket.h"

// Whether the client of a request still waits for its reply. A client gives up after the command's exposure
// plus a margin of its own, and then closes its connection; a server that was held up meanwhile (stopped,
// swapped out, waiting for the camera, serving the requests that came first) must not acquire for it: an
// exposure nobody receives is a hole exposed for nothing, and the next request would be served an image
// taken at another place.
class ClientWatch {
public:
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

    // The command arrived at `arrived` (a time of clock, the steady clock when clock is empty).
    ClientWatch(const platform::TcpSocket& connection, std::chrono::steady_clock::time_point arrived,
                int32_t exposureMs, std::chrono::milliseconds margin, SteadyClock clock);

    // True when the client no longer waits; why stays for the request's row (Why).
    bool HasGone();
    // "closed its connection" or "gave up waiting" once HasGone was true; empty before.
    const std::string& Why() const { return why_; }

private:
    const platform::TcpSocket& connection_;
    SteadyClock clock_;
    std::chrono::steady_clock::time_point deadline_;
    std::string why_;
};

// The clock, or the steady clock when it is empty.
ClientWatch::SteadyClock SteadyClockOr(ClientWatch::SteadyClock clock);
