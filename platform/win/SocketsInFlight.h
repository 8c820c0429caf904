#pragma once

#include <mutex>
#include <set>

#include "platform/win/Socket.h"

namespace platform {

// The connections a client has open, so that its owner's close, from another thread, ends them: a send or
// receive in progress fails at once, and so does every later one, instead of waiting for a peer that does
// not answer.
class SocketsInFlight {
public:
    // Keeps a socket reachable by ShutDownAll until Close or its end; after ShutDownAll it shuts the socket
    // down at once.
    class Guard {
    public:
        Guard(SocketsInFlight& sockets, TcpSocket& socket);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        // Takes the socket out of reach, then closes it: TcpSocket::close's result.
        bool Close();

    private:
        SocketsInFlight& sockets_;
        TcpSocket& socket_;
    };

    // Shuts down every socket in flight and every later one.
    void ShutDownAll();
    // True once ShutDownAll was called: a new connection would fail at once.
    bool IsShutDown() const;

private:
    mutable std::mutex mutex_;
    std::set<TcpSocket*> open_;  // guarded by mutex_
    bool shutDown_ = false;      // guarded by mutex_
};

}  // namespace platform
