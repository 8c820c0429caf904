/*
 * Registers sockets in a set under one mutex, so ShutDownAll can reach each one. Once shutDown_ is
 * set, a new guard shuts its socket down at once instead of registering it. Erasing in Close and
 * then again in the destructor is harmless, since erasing a missing pointer does nothing.
 */
#include "platform/win/SocketsInFlight.h"

namespace platform {

SocketsInFlight::Guard::Guard(SocketsInFlight& sockets, TcpSocket& socket)
    : sockets_(sockets), socket_(socket) {
    std::lock_guard lock(sockets_.mutex_);
    if (sockets_.shutDown_) {
        socket_.shutdownBoth();
    } else {
        sockets_.open_.insert(&socket_);
    }
}

SocketsInFlight::Guard::~Guard() {
    std::lock_guard lock(sockets_.mutex_);
    sockets_.open_.erase(&socket_);
}

bool SocketsInFlight::Guard::Close() {
    {
        std::lock_guard lock(sockets_.mutex_);
        sockets_.open_.erase(&socket_);
    }
    return socket_.close();
}

void SocketsInFlight::ShutDownAll() {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    for (TcpSocket* socket : open_) socket->shutdownBoth();
}

bool SocketsInFlight::IsShutDown() const {
    std::lock_guard lock(mutex_);
    return shutDown_;
}

}  // namespace platform
