#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "camserver/common/ClientWatch.h"
#include "camserver/common/RequestRow.h"
#include "camserver/common/ServerLog.h"
#include "platform/win/CriticalSection.h"
#include "platform/win/Event.h"
#include "platform/win/Socket.h"
#include "platform/win/Thread.h"
#include "protocol/CameraCommand.h"

// A request whose whole command has arrived: its connection, its row (begun when it was accepted), the
// command and when it arrived.
struct ArrivedRequest {
    ArrivedRequest(ServerLog& log, platform::TcpSocket socket, const std::string& peer, bool quiet)
        : connection(std::move(socket)), row(log, peer, quiet) {}

    platform::TcpSocket connection;
    RequestRow row;
    CameraCommand command{};
    std::chrono::steady_clock::time_point arrived;  // a time of the listen options' clock
};

// How a listen thread sets up its port and reads its commands.
struct ListenOptions {
    ListenOptions() = default;
    ListenOptions(std::string address, uint16_t port, bool noDelay, const char* readyText)
        : address(std::move(address)), port(port), noDelay(noDelay), readyText(readyText) {}

    std::string address = "0.0.0.0";
    uint16_t port = 0;  // 0: an ephemeral port
    bool noDelay = false;
    const char* readyText = "Listening on port: %d";  // formatted with the port
    bool receiveBuffer = true;                        // false: only the send buffer is set
    // How long a connection may take to send its whole command, from its accept.
    std::chrono::milliseconds commandLimit{5000};
    // Asked once per accepted connection: true when its request writes no row. Empty: never quiet.
    std::function<bool()> quiet;
    // The time a command's arrival is taken in (the steady clock when empty).
    ClientWatch::SteadyClock clock;
    // Awaited before the first connection is accepted; false ends the thread. Empty: nothing to await.
    std::function<bool()> waitOpen;
};

// The socket buffers of the listen threads.
inline constexpr int kServerSocketBuffer = 1048576;
// The connections a port holds at most, those whose command is still arriving and those waiting to be
// served; one beyond is closed at once with a row, so that no peer can make the server hold more.
inline constexpr int kMaxHeldConnections = 64;

// One port of a camera server. Its thread writes the start-up rows under the server's start-up lock
// ("Listen thread is created.", then "Listening on ..." or "Cannot listen on port %d", after which it ends),
// then accepts connections and reads their commands all at once, each within the command limit (a
// connection that is cut or late finishes its row "Failed", "Incomplete command"). A second thread serves
// the requests whose command is whole, one at a time in the order they arrived, so that idle or slow
// clients never keep a good one waiting.
class ListenThread {
public:
    using Serve = std::function<void(ArrivedRequest& request)>;

    ListenThread();
    ~ListenThread();
    ListenThread(const ListenThread&) = delete;
    ListenThread& operator=(const ListenThread&) = delete;

    // Starts the thread; false when the system refuses a thread.
    bool Start(ServerLog& log, win::CriticalSection& startupLock, ListenOptions options, Serve serve);
    // The port listened on once the start-up is over, or nothing when it failed or was stopped.
    std::optional<uint16_t> WaitReady();
    // Ends the accepts, the commands being read and the request being served, and waits for both threads;
    // requests not yet served finish their rows "Failed", "Not served: the server closes". Safe to call
    // twice.
    void Stop();

private:
    struct Reading;

    void Run(ServerLog& log, win::CriticalSection& startupLock, const ListenOptions& options);
    bool Listen(ServerLog& log, win::CriticalSection& startupLock, const ListenOptions& options);
    void ReadCommands(ServerLog& log, const ListenOptions& options);
    void Accept(ServerLog& log, const ListenOptions& options, std::deque<Reading>& reading);
    void ServeArrived();
    void Arrived(std::unique_ptr<ArrivedRequest> request);

    Serve serve_;
    platform::TcpListener listener_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> port_{-1};
    std::atomic<int> held_{0};
    int wake_ = -1;  // an eventfd that ends the reader's wait
    win::Event started_{win::EventReset::Manual, false};

    std::mutex mutex_;
    std::condition_variable queueChanged_;
    std::deque<std::unique_ptr<ArrivedRequest>> queue_;  // guarded by mutex_
    platform::TcpSocket* active_ = nullptr;              // guarded by mutex_

    win::Thread serveThread_;
    win::Thread thread_;
};

// The dotted IPv4 address of a connection's peer; empty when unknown.
std::string PeerAddress(const platform::TcpSocket& connection);
