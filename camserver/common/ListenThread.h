#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "camserver/common/ServerLog.h"
#include "platform/win/CriticalSection.h"
#include "platform/win/Event.h"
#include "platform/win/Socket.h"
#include "platform/win/Thread.h"

// How a listen thread sets up its port.
struct ListenOptions {
    std::string address = "0.0.0.0";
    uint16_t port = 0;  // 0: an ephemeral port
    bool noDelay = false;
    const char* readyText = "Listening on port: %d";  // formatted with the port
    bool receiveBuffer = true;                        // false: only the send buffer is set
};

// The socket buffers of the listen threads.
inline constexpr int kServerSocketBuffer = 1048576;

// One listen thread of a camera server: it writes its start-up rows under the server's start-up lock
// ("Listen thread is created.", then "Listening on ..." or "Cannot listen on port %d", after which the thread
// ends), then accepts one connection at a time and serves it on this thread. Every step of a request has its
// own deadline, so a client holds the port no longer than those.
class ListenThread {
public:
    // The connection and the peer's dotted address.
    using Serve = std::function<void(platform::TcpSocket& connection, const std::string& peer)>;

    ListenThread() = default;
    ~ListenThread() { Stop(); }
    ListenThread(const ListenThread&) = delete;
    ListenThread& operator=(const ListenThread&) = delete;

    // Starts the thread; false when the system refuses a thread.
    bool Start(ServerLog& log, win::CriticalSection& startupLock, ListenOptions options, Serve serve);
    // The port listened on once the start-up is over, or nothing when it failed or was stopped.
    std::optional<uint16_t> WaitReady();
    // Ends the accept and the connection in progress, and waits for the thread; safe to call twice.
    void Stop();

private:
    void Run(ServerLog& log, win::CriticalSection& startupLock, const ListenOptions& options);

    Serve serve_;
    platform::TcpListener listener_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> port_{-1};
    win::Event started_{win::EventReset::Manual, false};
    std::mutex activeMutex_;
    platform::TcpSocket* active_ = nullptr;  // guarded by activeMutex_
    win::Thread thread_;
};

// The dotted IPv4 address of a connection's peer; empty when unknown.
std::string PeerAddress(const platform::TcpSocket& connection);
