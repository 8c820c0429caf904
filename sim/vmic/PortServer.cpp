/*
 * Serves one listening port with a fixed pool of threads. Each thread accepts on the shared
 * listener and handles one connection at a time, under a deadline for the whole request. stop sets
 * the flag, shuts the listener to wake threads blocked in accept, shuts down the sockets
 * registered in active_ so their handlers return, and then joins the threads.
 */
#include "sim/vmic/PortServer.h"

namespace vmic {

bool PortServer::start(const std::string& address, uint16_t port, std::chrono::milliseconds requestTime,
                       Handler handler) {
    listener_ = platform::TcpListener::listen(address, port, 64);
    if (!listener_.valid()) return false;
    requestTime_ = requestTime;
    handler_ = std::move(handler);
    // The threads capture this, which is why the class cannot be copied.
    for (int i = 0; i < kConnectionsAtOnce; ++i) threads_.emplace_back([this] { run(); });
    return true;
}

void PortServer::stop() {
    stopping_ = true;
    listener_.shutdown();
    {
        std::lock_guard lock(activeMutex_);
        // The sockets are shut down, not closed, so the handler's reads fail while the owning
        // thread still holds the socket object.
        for (platform::TcpSocket* connection : active_) connection->shutdownBoth();
    }
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void PortServer::run() {
    while (!stopping_) {
        platform::TcpSocket connection = listener_.accept();
        if (!connection.valid()) {
            if (stopping_) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // e.g. out of descriptors
            continue;
        }
        const platform::Deadline deadline = platform::DeadlineAfter(requestTime_);
        {
            std::lock_guard lock(activeMutex_);
            // stopping_ is checked under activeMutex_, so either stop's sweep finds this socket or
            // this thread sees the flag.
            if (stopping_) break;
            active_.insert(&connection);
        }
        handler_(connection, deadline);
        // The entry is erased before the socket goes out of scope, so stop never reaches a
        // destroyed socket.
        std::lock_guard lock(activeMutex_);
        active_.erase(&connection);
    }
}

}  // namespace vmic
