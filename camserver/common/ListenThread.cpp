/*
 * Runs one server port on two threads. The reader thread listens under the start-up lock, then
 * polls the listener, an eventfd and every connection whose command is still arriving, and hands
 * each whole command to a queue. The serve thread takes requests off that queue one at a time and
 * hands them to serve_. held_ counts the connections in both stages. Stop sets stopping_, shuts
 * the sockets, wakes both threads, joins them and finishes the rows of requests left in the queue.
 */
#include "camserver/common/ListenThread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/win/FormatText.h"
#include "protocol/CameraReply.h"

namespace {

// Connections the system keeps for the port until the reader accepts them.
constexpr int kBacklog = 64;

}  // namespace

// A connection whose command is still arriving.
struct ListenThread::Reading {
    std::unique_ptr<ArrivedRequest> request;
    CameraCommandBytes bytes{};
    // Bytes of the command received so far; the command is whole when this reaches bytes.size().
    size_t got = 0;
    // Fixed at accept as now plus the command limit; reaching it with the command incomplete ends
    // the connection.
    std::chrono::steady_clock::time_point deadline;
};

std::string PeerAddress(const platform::TcpSocket& connection) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // Empty text also when the peer is not IPv4 text that inet_ntop can write.
    if (::getpeername(connection.fd(), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "";
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) ? text : "";
}

// Non-blocking, so Stop's write never waits; when creation fails wake_ is negative and every use
// is skipped.
ListenThread::ListenThread() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ListenThread::~ListenThread() {
    Stop();
    if (wake_ >= 0) ::close(wake_);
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
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Under mutex_ so that neither a listener being installed by Listen nor the connection
        // being served escapes the shutdown.
        listener_.shutdown();
        if (active_) active_->shutdownBoth();
    }
    const uint64_t one = 1;
    // Any write to the eventfd makes it readable, which ends the reader's poll at once.
    if (wake_ >= 0) [[maybe_unused]]
        auto written = ::write(wake_, &one, sizeof one);
    queueChanged_.notify_all();
    thread_.Join();
    serveThread_.Join();
    std::deque<std::unique_ptr<ArrivedRequest>> unserved;
    {
        std::lock_guard lock(mutex_);
        unserved.swap(queue_);
    }
    // These requests had whole commands but the serve thread returned before taking them.
    for (auto& request : unserved) request->row.Finish("Failed", "Not served: the server closes");
    held_ -= static_cast<int>(unserved.size());
    // Lets WaitReady return even when the reader never ran; port_ is still -1 then, so it returns
    // nothing.
    started_.Set();
}

void ListenThread::Run(ServerLog& log, win::CriticalSection& startupLock, const ListenOptions& options) {
    const bool listening = Listen(log, startupLock, options);
    started_.Set();
    // A stop during start-up, or a false from waitOpen, ends the thread before any connection is
    // accepted.
    if (!listening || (options.waitOpen && !options.waitOpen()) || stopping_) return;
    if (!serveThread_.Start([this] { ServeArrived(); })) {
        log.AddRow(ServerLog::kOwnAddress, "Failed", "No thread to serve the requests");
        return;
    }
    ReadCommands(log, options);
}

bool ListenThread::Listen(ServerLog& log, win::CriticalSection& startupLock, const ListenOptions& options) {
    // Holding the start-up lock keeps this port's start-up rows together in the log.
    win::CriticalSection::Lock lock(startupLock);
    log.AddRow(ServerLog::kOwnAddress, "Starting", "Listen thread is created.");
    platform::TcpListener listener = platform::TcpListener::listen(options.address, options.port, kBacklog);
    if (!listener.valid()) {
        log.AddRow(ServerLog::kOwnAddress, "Failed",
                   win::FormatText("Cannot listen on port %d", options.port));
        return false;
    }
    // The reader accepts only when a connection is there, and never waits in the accept itself.
    ::fcntl(listener.fd(), F_SETFL, ::fcntl(listener.fd(), F_GETFL, 0) | O_NONBLOCK);
    log.AddRow(ServerLog::kOwnAddress, "Ready", win::FormatText(options.readyText, listener.port()));
    std::lock_guard active(mutex_);
    // Stop may have run before the listener was installed; dropping it here stops a port from
    // opening after the stop.
    if (stopping_) return false;
    listener_ = std::move(listener);
    port_ = listener_.port();
    return true;
}

void ListenThread::ReadCommands(ServerLog& log, const ListenOptions& options) {
    const ClientWatch::SteadyClock clock = SteadyClockOr(options.clock);
    std::deque<Reading> reading;
    std::vector<pollfd> polled;
    while (!stopping_) {
        // Slot 0 is the eventfd and slot 1 the listener; connections follow in the same order as
        // reading.
        polled.assign({{wake_, POLLIN, 0}, {listener_.fd(), POLLIN, 0}});
        auto firstDeadline = std::chrono::steady_clock::time_point::max();
        for (const Reading& r : reading) {
            // POLLRDHUP also reports a peer that has closed its side, so the recv below sees the
            // end.
            polled.push_back({r.request->connection.fd(), POLLIN | POLLRDHUP, 0});
            firstDeadline = std::min(firstDeadline, r.deadline);
        }
        int timeout = -1;
        if (!reading.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(firstDeadline -
                                                                           std::chrono::steady_clock::now());
            // Rounded up so the poll never wakes before the deadline: 1.2 ms left waits 2 ms, a
            // past deadline waits 0; the wait is capped at 60 s.
            timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60000));
        }
        if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
            // A failing poll is retried after a short pause instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (stopping_) break;
        // Each connection's new bytes; a whole command goes to the queue, a cut or late one ends.
        const auto now = std::chrono::steady_clock::now();
        std::deque<Reading> still;
        for (size_t i = 0; i < reading.size(); ++i) {
            Reading& r = reading[i];
            bool ended = false;
            // Offset by 2 for the eventfd and listener slots at the front of polled.
            if (polled[i + 2].revents != 0) {
                const ssize_t n = ::recv(r.request->connection.fd(), r.bytes.data() + r.got,
                                         r.bytes.size() - r.got, MSG_DONTWAIT);
                if (n > 0) {
                    r.got += static_cast<size_t>(n);
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    ended = true;
                }
            }
            // Checked even without new bytes this round, so a completed command leaves as soon as
            // it is whole.
            if (r.got == r.bytes.size()) {
                r.request->command = DecodeCameraCommand(r.bytes.data());
                r.request->arrived = clock();
                Arrived(std::move(r.request));
            } else if (ended || now >= r.deadline) {
                r.request->row.Finish("Failed", "Incomplete command");
                r.request.reset();
                // The connection is released here, so it no longer counts against the limit.
                --held_;
            } else {
                still.push_back(std::move(r));
            }
        }
        reading.swap(still);
        // Accepting after the loop keeps polled's indexes in step with reading while it is walked.
        if (polled[1].revents != 0) Accept(log, options, reading);
    }
    // On stop, commands still arriving end with the same row as a cut command.
    for (Reading& r : reading) r.request->row.Finish("Failed", "Incomplete command");
    held_ -= static_cast<int>(reading.size());
}

void ListenThread::Accept(ServerLog& log, const ListenOptions& options, std::deque<Reading>& reading) {
    for (;;) {
        const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Interrupted or aborted accepts are retried at once; other errors leave the remaining
            // connections for the next poll.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // none left, or out of descriptors: the next wake tries again
        }
        platform::TcpSocket connection(fd);
        const std::string peer = PeerAddress(connection);
        // The accepted connection is not kept: it is left behind when the loop continues and is
        // not counted.
        if (held_ >= kMaxHeldConnections) {
            log.AddRow(
                peer, "Failed",
                win::FormatText("More than %d connections wait: this one is closed", kMaxHeldConnections));
            continue;
        }
        if (options.noDelay) connection.setNoDelay();
        // With receiveBuffer false only the send buffer is enlarged, through a direct setsockopt.
        if (options.receiveBuffer) {
            connection.setBufferSizes(kServerSocketBuffer);
        } else {
            ::setsockopt(connection.fd(), SOL_SOCKET, SO_SNDBUF, &kServerSocketBuffer,
                         sizeof kServerSocketBuffer);
        }
        ++held_;
        // Asked here once per connection, so rules that compare with the previous connection see
        // each connection exactly once.
        const bool quiet = options.quiet && options.quiet();
        Reading r;
        r.request = std::make_unique<ArrivedRequest>(log, std::move(connection), peer, quiet);
        r.deadline = std::chrono::steady_clock::now() + options.commandLimit;
        reading.push_back(std::move(r));
    }
}

void ListenThread::Arrived(std::unique_ptr<ArrivedRequest> request) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(request));
    }
    queueChanged_.notify_one();
}

void ListenThread::ServeArrived() {
    for (;;) {
        std::unique_ptr<ArrivedRequest> request;
        {
            std::unique_lock lock(mutex_);
            queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // On stop the queue is left as it is; Stop finishes those rows itself.
            if (stopping_) return;
            request = std::move(queue_.front());
            queue_.pop_front();
            // Published so that Stop can shut down the connection being served and end a blocked
            // send or receive.
            active_ = &request->connection;
        }
        serve_(*request);
        {
            std::lock_guard lock(mutex_);
            active_ = nullptr;
        }
        request.reset();
        // Counted down only after the request is destroyed, so held_ never drops below the
        // connections still open.
        --held_;
    }
}
