#include "camserver/common/ListenThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "platform/win/FormatText.h"

namespace {

// Connections that wait for their turn while one is served. The port serves one connection at a time, and a
// client that says nothing holds it until its command's deadline: a short queue would make the system drop
// the connection attempts of the good clients behind it until their connect gives up.
constexpr int kBacklog = 64;

}  // namespace

std::string PeerAddress(const platform::TcpSocket& connection) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(connection.fd(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "";
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) ? text : "";
}

bool ListenThread::Start(ServerLog& log, win::CriticalSection& startupLock, ListenOptions options,
                         Serve serve) {
    serve_ = std::move(serve);
    stopping_ = false;
    started_.Reset();
    return thread_.Start([this, &log, &startupLock, options] { Run(log, startupLock, options); });
}

std::optional<uint16_t> ListenThread::WaitReady() {
    started_.Wait();
    const int port = port_;
    if (port < 0) return std::nullopt;
    return static_cast<uint16_t>(port);
}

void ListenThread::Stop() {
    {
        std::lock_guard lock(activeMutex_);
        stopping_ = true;
        listener_.shutdown();
        if (active_) active_->shutdownBoth();
    }
    thread_.Join();
    started_.Set();
}

void ListenThread::Run(ServerLog& log, win::CriticalSection& startupLock, const ListenOptions& options) {
    {
        win::CriticalSection::Lock lock(startupLock);
        log.AddRow(ServerLog::kOwnAddress, "Starting", "Listen thread is created.");
        platform::TcpListener listener =
            platform::TcpListener::listen(options.address, options.port, kBacklog);
        if (!listener.valid()) {
            log.AddRow(ServerLog::kOwnAddress, "Failed",
                       win::FormatText("Cannot listen on port %d", options.port));
            started_.Set();
            return;
        }
        log.AddRow(ServerLog::kOwnAddress, "Ready", win::FormatText(options.readyText, listener.port()));
        std::lock_guard active(activeMutex_);
        if (stopping_) return;
        listener_ = std::move(listener);
        port_ = listener_.port();
    }
    started_.Set();
    while (!stopping_) {
        platform::TcpSocket connection = listener_.accept();
        if (!connection.valid()) {
            if (stopping_) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // e.g. out of descriptors
            continue;
        }
        if (options.noDelay) connection.setNoDelay();
        if (options.receiveBuffer) {
            connection.setBufferSizes(kServerSocketBuffer);
        } else {
            ::setsockopt(connection.fd(), SOL_SOCKET, SO_SNDBUF, &kServerSocketBuffer,
                         sizeof kServerSocketBuffer);
        }
        {
            std::lock_guard lock(activeMutex_);
            if (stopping_) break;
            active_ = &connection;
        }
        serve_(connection, PeerAddress(connection));
        std::lock_guard lock(activeMutex_);
        active_ = nullptr;
    }
}
