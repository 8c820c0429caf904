/*
 * Carries length-prefixed messages over Unix stream sockets bound to abstract names. listenOn and
 * connectTo make their sockets from the address abstractAddress builds. sendMessage and
 * receiveMessage frame each message as a 32-bit length followed by the body. Given a Deadline,
 * they poll before each nonblocking transfer; without one they block in the kernel. The peer
 * checks read the other end's user from the connected socket's credentials.
 */
#include "platform/com/Socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/com/CallDeadline.h"
#include "platform/win/SharedMemoryName.h"

namespace com {

namespace {

// Puts a NUL first in sun_path and the name after it, cut to fit, so nothing appears in the
// filesystem. The returned length counts only the bytes used, because an abstract name is not
// NUL-terminated and trailing zeros would join the name; a 10-character name gives
// offsetof(sun_path) + 11.
socklen_t abstractAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);  // leading NUL: abstract namespace
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// Waits until the connection is ready for `events` (or closed), or the deadline passes. Without a deadline
// the transfer itself waits.
Transfer waitReady(int fd, short events, const Deadline* deadline) {
    // Returning done here leaves the waiting to the caller's blocking recv or sendmsg.
    if (!deadline) return Transfer::done;
    for (;;) {
        // The end is recomputed on every pass, so after a wake from the limit descriptor the loop
        // sees the new end.
        const auto until = callDeadline(deadline->start, deadline->until);
        // Rounded up, so 0.3 ms left becomes 1 ms instead of 0, which would time out early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Transfer::timedOut;
        // The second descriptor wakes the wait when a closing program shortens it.
        pollfd ends[2] = {{fd, events, 0}, {callLimitDescriptor(), POLLIN, 0}};
        // Clamped to INT_MAX because poll takes an int timeout.
        const int ready = poll(ends, 2, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        // EINTR only loops, and the remaining time is computed again.
        if (ready < 0 && errno != EINTR) return Transfer::broken;
        // A wake from the limit descriptor alone, or a poll timeout, goes round again; POLLHUP or
        // POLLERR on the socket also counts, so the following recv or send reports the failure.
        if (ready > 0 && ends[0].revents != 0) return Transfer::done;
    }
}

// With a deadline the socket is only read or written once poll says it is ready.
int flagsFor(const Deadline* deadline) {
    // Nonblocking then, so a readiness that turns out false returns EAGAIN and loops instead of
    // blocking past the deadline.
    return deadline ? MSG_DONTWAIT : 0;
}

// Interrupted or would-block results are not failures; the caller waits and tries again.
bool retry(ssize_t result) {
    return result < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
}

// Loops until exactly size bytes arrive; recv returning 0 means the peer closed and counts as
// broken, even in the middle of a message.
Transfer receiveAll(int fd, std::uint8_t* data, std::size_t size, const Deadline* deadline) {
    while (size > 0) {
        if (const Transfer ready = waitReady(fd, POLLIN, deadline); ready != Transfer::done) return ready;
        const ssize_t got = recv(fd, data, size, flagsFor(deadline));
        if (retry(got)) continue;
        if (got <= 0) return Transfer::broken;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return Transfer::done;
}

}  // namespace

std::string classSocketName(const CLSID& clsid) {
    return "t4com." + win::ipcNamespace() + "." + toString(clsid);
}

int listenOn(const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, address);
    // errno is saved across close, so the caller sees the bind or listen error, such as EADDRINUSE
    // when the name is held; at most 64 connections wait to be accepted.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 64) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void tuneConnection(int fd) {
    // 4 << 20 is 4 MiB for each direction; setsockopt failures are ignored and leave the default
    // sizes.
    const int size = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

int connectTo(const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, address);
    // A server that does not take connections (stopped, its queue full) fails the connect at the deadline.
    const auto limit = callTimeout();
    timeval timeout{static_cast<time_t>(limit.count() / 1000),
                    static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int result;
    do {
        result = connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    tuneConnection(fd);
    return fd;
}

Transfer sendMessage(int fd, std::span<const std::uint8_t> message, const Deadline* deadline) {
    // Refused before any byte is written, so the peer never gets a frame it would reject.
    if (message.size() > kMaxMessage) return Transfer::broken;
    const auto length = static_cast<std::uint32_t>(message.size());
    // Length and body leave in one call, so the peer wakes once for a small message.
    iovec parts[2] = {{const_cast<std::uint32_t*>(&length), sizeof length},
                      {const_cast<std::uint8_t*>(message.data()), message.size()}};
    msghdr header{};
    header.msg_iov = parts;
    header.msg_iovlen = 2;
    // Includes the prefix: a 100-byte message needs 104 bytes sent.
    std::size_t left = sizeof length + message.size();
    while (left > 0) {
        if (const Transfer ready = waitReady(fd, POLLOUT, deadline); ready != Transfer::done) return ready;
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error, reported as broken, instead of
        // SIGPIPE.
        const ssize_t sent = sendmsg(fd, &header, MSG_NOSIGNAL | flagsFor(deadline));
        if (retry(sent)) continue;
        if (sent <= 0) return Transfer::broken;
        left -= static_cast<std::size_t>(sent);
        auto done = static_cast<std::size_t>(sent);
        // Drops fully sent iovecs and advances the first partly sent one, so the next sendmsg
        // resumes where this one stopped. Sending 2 bytes leaves the length iovec at offset 2 with
        // length 2; sending 10 drops it and starts the body at byte 6.
        while (header.msg_iovlen > 0 && done >= header.msg_iov[0].iov_len) {
            done -= header.msg_iov[0].iov_len;
            ++header.msg_iov;
            --header.msg_iovlen;
        }
        if (header.msg_iovlen > 0) {
            header.msg_iov[0].iov_base = static_cast<std::uint8_t*>(header.msg_iov[0].iov_base) + done;
            header.msg_iov[0].iov_len -= done;
        }
    }
    return Transfer::done;
}

Transfer receiveMessage(int fd, Buffer& message, const Deadline* deadline) {
    std::uint32_t length = 0;
    // Read in host byte order, as sendMessage writes the raw uint32.
    const Transfer head = receiveAll(fd, reinterpret_cast<std::uint8_t*>(&length), sizeof length, deadline);
    if (head != Transfer::done) return head;
    // Checked before any allocation.
    if (length > kMaxMessage) return Transfer::broken;
    // Memory grows with the bytes that really arrive, never with the length a peer claims.
    constexpr std::size_t kStep = std::size_t{64} << 20;
    message.clear();
    std::size_t done = 0;
    while (done < length) {
        const std::size_t next = std::min<std::size_t>(length, done + kStep);
        message.resize(next);
        if (const Transfer got = receiveAll(fd, message.data() + done, next - done, deadline);
            got != Transfer::done)
            return got;
        done = next;
    }
    return Transfer::done;
}

namespace {

std::optional<uid_t> peerUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // A returned size other than a full ucred leaves the user unknown.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer)
        return std::nullopt;
    return peer.uid;
}

}  // namespace

bool peerIsSameUser(int fd) {
    // An unknown peer is an empty optional, which compares unequal to geteuid, so the result is
    // false.
    return peerUser(fd) == geteuid();
}

bool peerMayServe(int fd) {
    const auto user = peerUser(fd);
    // An unknown peer is refused; root is accepted as well as this process's own effective user.
    return user && (*user == geteuid() || *user == 0);
}

}  // namespace com
