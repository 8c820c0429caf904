#include "sim/vmic/PortServer.h"

namespace vmic {

bool PortServer::start(const std::string& address, uint16_t port, Handler handler) {
    listener_ = platform::TcpListener::listen(address, port);
    if (!listener_.valid()) return false;
    handler_ = std::move(handler);
    thread_ = std::thread([this] { run(); });
    return true;
}

void PortServer::stop() {
    stopping_ = true;
    listener_.shutdown();
    {
        std::lock_guard lock(activeMutex_);
        if (active_ != nullptr) active_->shutdownBoth();
    }
    if (thread_.joinable()) thread_.join();
}

void PortServer::run() {
    while (!stopping_) {
        platform::TcpSocket connection = listener_.accept();
        if (!connection.valid()) {
            if (stopping_) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // e.g. out of descriptors
            continue;
        }
        connection.setReceiveTimeout(kReceiveTimeout);
        connection.setSendTimeout(kSendTimeout);
        {
            std::lock_guard lock(activeMutex_);
            if (stopping_) break;
            active_ = &connection;
        }
        handler_(connection);
        std::lock_guard lock(activeMutex_);
        active_ = nullptr;
    }
}

}  // namespace vmic
