#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/Socket.h"

namespace vmic {

// One listening port served by one thread: each connection is handled to its end before the next is
// accepted, with receive and send time-outs so that a silent client cannot hold the port for long.
class PortServer {
public:
    using Handler = std::function<void(platform::TcpSocket&)>;

    PortServer() = default;
    ~PortServer() { stop(); }
    PortServer(const PortServer&) = delete;
    PortServer& operator=(const PortServer&) = delete;

    // Port 0 binds an ephemeral port; false when the address cannot be bound.
    bool start(const std::string& address, uint16_t port, Handler handler);
    uint16_t port() const { return listener_.port(); }
    // Ends the connection in progress and the thread; safe to call twice.
    void stop();

    static constexpr std::chrono::milliseconds kReceiveTimeout{5000};
    static constexpr std::chrono::milliseconds kSendTimeout{30000};

private:
    void run();

    platform::TcpListener listener_;
    Handler handler_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex activeMutex_;
    platform::TcpSocket* active_ = nullptr;
};

}  // namespace vmic
