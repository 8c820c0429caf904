#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Socket.h"

namespace vmic {

// How long a client of a stand-in server has for its whole request, and how long each reply (or chunk of
// one) may take to leave; a slow or silent client loses its connection then.
struct ConnectionLimits {
    std::chrono::milliseconds request{5000};
    std::chrono::milliseconds reply{30000};
};

// One listening port served by a bounded number of threads, each taking the next connection when it is
// free, so that a silent or dripping client holds one thread until its deadline, never the port. Further
// connections wait in the listen backlog while every thread is busy.
class PortServer {
public:
    // The connection and the deadline of its whole request.
    using Handler = std::function<void(platform::TcpSocket&, platform::Deadline)>;

    static constexpr int kConnectionsAtOnce = 8;

    PortServer() = default;
    ~PortServer() { stop(); }
    PortServer(const PortServer&) = delete;
    PortServer& operator=(const PortServer&) = delete;

    // Port 0 binds an ephemeral port; false when the address cannot be bound.
    bool start(const std::string& address, uint16_t port, std::chrono::milliseconds requestTime,
               Handler handler);
    uint16_t port() const { return listener_.port(); }
    // Ends the connections in progress and the threads; safe to call twice.
    void stop();

private:
    void run();

    platform::TcpListener listener_;
    std::chrono::milliseconds requestTime_{0};
    Handler handler_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stopping_{false};
    std::mutex activeMutex_;
    std::set<platform::TcpSocket*> active_;
};

}  // namespace vmic
