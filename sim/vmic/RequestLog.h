#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <variant>
#include <vector>

#include "protocol/CameraCommand.h"
#include "protocol/TemMessage.h"

namespace vmic {

struct LoggedRequest {
    uint16_t port = 0;  // the port the request arrived on
    std::chrono::steady_clock::time_point time;
    std::variant<TemMessage, CameraCommand> request;
};

// The requests a server received, in arrival order, for tests to inspect; a long-running server keeps the
// latest kCapacity of them.
class RequestLog {
public:
    static constexpr size_t kCapacity = 100000;

    void add(uint16_t port, const TemMessage& message);
    void add(uint16_t port, const CameraCommand& command);
    std::vector<LoggedRequest> entries() const;
    // The TEM requests with the given command code.
    std::vector<TemMessage> temRequests(int32_t command) const;
    void clear();

private:
    void append(LoggedRequest entry);

    mutable std::mutex mutex_;
    std::deque<LoggedRequest> entries_;
};

}  // namespace vmic
