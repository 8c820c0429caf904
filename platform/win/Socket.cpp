/*
 * Wraps IPv4 TCP sockets over POSIX calls. A connect runs non-blocking only while it is in
 * progress, so that a poll can bound it, and then returns to blocking mode. There are two
 * send/receive families: the plain ones block in the kernel and end at the socket's own time-outs,
 * while the deadline ones poll before every MSG_DONTWAIT call, so one steady-clock deadline bounds
 * the whole transfer. Each handle owns its descriptor: a move leaves -1 behind, and the
 * destructors close it, which also covers every early return in connect and listen.
 */
#include "platform/win/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform {
namespace {

// Zeroing first clears sin_zero; inet_pton returns 1 only for a well-formed dotted-decimal
// address, so host names are rejected.
bool parseAddress(const std::string& address, uint16_t port, sockaddr_in& out) {
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    return inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}

bool setIntOption(int fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// Splits milliseconds into seconds and microseconds, for example 2500 ms becomes 2 s and 500000
// µs.
bool setTimeoutOption(int fd, int name, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return ::setsockopt(fd, SOL_SOCKET, name, &tv, sizeof tv) == 0;
}

// Only O_NONBLOCK is changed; the other status flags are read back and kept.
bool setBlocking(int fd, bool blocking) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

// Waits for a non-blocking connect to finish; true when it succeeded in time.
bool finishConnect(int fd, std::chrono::milliseconds timeout) {
    // A socket becomes writable when its connect ends either way, so success is judged by SO_ERROR
    // and not by readiness.
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    // Zero means the time ran out; a negative value is a poll error other than EINTR.
    if (ready <= 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Waits until the socket is ready for `events` or the deadline has passed; true when ready (an error or a
// closed peer counts as ready, the next call reports it).
bool waitUntil(int fd, short events, Deadline deadline) {
    for (;;) {
        // Rounding up keeps a fraction of a millisecond alive: 0.4 ms left becomes 1, where
        // truncating to 0 would give up before the deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        // The wait is capped at one hour so it fits poll's int argument; a longer deadline simply
        // loops and polls again.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 3600000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool interrupted() {
    // EAGAIN counts here because a MSG_DONTWAIT call can still find no room or data after poll
    // reported ready; the caller then polls again.
    return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
}

}  // namespace

TcpSocket::~TcpSocket() {
    close();
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TcpSocket TcpSocket::connect(const std::string& address, uint16_t port, std::chrono::milliseconds timeout) {
    sockaddr_in peer;
    if (!parseAddress(address, port, peer)) return {};
    // The descriptor is owned from here on, so each failed step below closes it through the
    // destructor.
    TcpSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Non-blocking mode makes connect return EINPROGRESS at once, so finishConnect enforces the
    // time-out.
    if (!socket.valid() || !setBlocking(socket.fd_, false)) return {};
    if (::connect(socket.fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS || !finishConnect(socket.fd_, timeout)) return {};
    }
    // Blocking mode is restored so the plain sendAll and receiveAll block, limited only by
    // SO_SNDTIMEO and SO_RCVTIMEO.
    if (!setBlocking(socket.fd_, true)) return {};
    return socket;
}

bool TcpSocket::setNoDelay() {
    return valid() && setIntOption(fd_, IPPROTO_TCP, TCP_NODELAY, 1);
}

bool TcpSocket::setBufferSizes(int bytes) {
    return valid() && setIntOption(fd_, SOL_SOCKET, SO_SNDBUF, bytes) &&
           setIntOption(fd_, SOL_SOCKET, SO_RCVBUF, bytes);
}

bool TcpSocket::setReceiveTimeout(std::chrono::milliseconds timeout) {
    return valid() && setTimeoutOption(fd_, SO_RCVTIMEO, timeout);
}

bool TcpSocket::setSendTimeout(std::chrono::milliseconds timeout) {
    return valid() && setTimeoutOption(fd_, SO_SNDTIMEO, timeout);
}

bool TcpSocket::sendAll(const void* data, size_t size) {
    if (!valid()) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
        ssize_t sent = ::send(fd_, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        // A send time-out shows up as -1 with EAGAIN and ends the loop like any other error.
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

size_t TcpSocket::receiveAll(void* data, size_t size) {
    if (!valid()) return 0;
    auto* bytes = static_cast<char*>(data);
    size_t received = 0;
    while (received < size) {
        ssize_t got = ::recv(fd_, bytes + received, size - received, 0);
        if (got < 0 && errno == EINTR) continue;
        // Zero is an orderly close by the peer; a receive time-out or an error also stops here,
        // and the count so far is returned.
        if (got <= 0) break;
        received += static_cast<size_t>(got);
    }
    return received;
}

bool TcpSocket::sendAll(const void* data, size_t size, Deadline deadline) {
    if (!valid()) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        if (!waitUntil(fd_, POLLOUT, deadline)) return false;
        // MSG_DONTWAIT keeps each call from blocking whatever the socket's mode, so the deadline
        // alone decides how long the transfer lasts.
        ssize_t sent = ::send(fd_, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && interrupted()) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

size_t TcpSocket::receiveAll(void* data, size_t size, Deadline deadline) {
    if (!valid()) return 0;
    auto* bytes = static_cast<char*>(data);
    size_t received = 0;
    while (received < size) {
        if (!waitUntil(fd_, POLLIN, deadline)) break;
        ssize_t got = ::recv(fd_, bytes + received, size - received, MSG_DONTWAIT);
        if (got < 0 && interrupted()) continue;
        if (got <= 0) break;
        received += static_cast<size_t>(got);
    }
    return received;
}

bool TcpSocket::close() {
    if (fd_ < 0) return false;
    // fd_ is cleared before close, so a failed close still leaves the socket invalid and it is
    // never closed twice.
    return ::close(std::exchange(fd_, -1)) == 0;
}

void TcpSocket::shutdownBoth() {
    // The descriptor stays open and owned, so its number cannot be reused while another thread is
    // still blocked on it.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

TcpListener::~TcpListener() {
    if (fd_ >= 0) ::close(fd_);
}

TcpListener::TcpListener(TcpListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(std::exchange(other.port_, 0)) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        port_ = std::exchange(other.port_, 0);
    }
    return *this;
}

TcpListener TcpListener::listen(const std::string& address, uint16_t port, int backlog) {
    sockaddr_in local;
    if (!parseAddress(address, port, local)) return {};
    TcpListener listener;
    // An early return below drops this listener, whose destructor closes the descriptor.
    listener.fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener.fd_ < 0) return {};
    // getsockname reads back the port the system picked when port 0 was asked for.
    socklen_t length = sizeof local;
    if (!setIntOption(listener.fd_, SOL_SOCKET, SO_REUSEADDR, 1) ||
        ::bind(listener.fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(listener.fd_, backlog) != 0 ||
        ::getsockname(listener.fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return {};
    }
    listener.port_ = ntohs(local.sin_port);
    return listener;
}

TcpSocket TcpListener::accept() {
    if (fd_ < 0) return {};
    int fd;
    // EINTR and ECONNABORTED (a peer that went away before being accepted) are retried; any other
    // failure, such as after shutdown(), gives TcpSocket(-1), which is invalid.
    do {
        fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
    return TcpSocket(fd);
}

void TcpListener::shutdown() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace platform
