#include "platform/com/Socket.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win/SharedMemoryName.h"

namespace com {

namespace {

socklen_t abstractAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);  // leading NUL: abstract namespace
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool receiveAll(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = recv(fd, data, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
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
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 64) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void tuneConnection(int fd) {
    const int size = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

int connectTo(const std::string& name) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address;
    const socklen_t length = abstractAddress(name, address);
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

bool sendMessage(int fd, std::span<const std::uint8_t> message) {
    if (message.size() > kMaxMessage) return false;
    const auto length = static_cast<std::uint32_t>(message.size());
    // Length and body leave in one call, so the peer wakes once for a small message.
    iovec parts[2] = {{const_cast<std::uint32_t*>(&length), sizeof length},
                      {const_cast<std::uint8_t*>(message.data()), message.size()}};
    msghdr header{};
    header.msg_iov = parts;
    header.msg_iovlen = 2;
    std::size_t left = sizeof length + message.size();
    while (left > 0) {
        const ssize_t sent = sendmsg(fd, &header, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        left -= static_cast<std::size_t>(sent);
        auto done = static_cast<std::size_t>(sent);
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
    return true;
}

bool receiveMessage(int fd, Buffer& message) {
    std::uint32_t length = 0;
    if (!receiveAll(fd, reinterpret_cast<std::uint8_t*>(&length), sizeof length)) return false;
    if (length > kMaxMessage) return false;
    // Memory grows with the bytes that really arrive, never with the length a peer claims.
    constexpr std::size_t kStep = std::size_t{64} << 20;
    message.clear();
    std::size_t done = 0;
    while (done < length) {
        const std::size_t next = std::min<std::size_t>(length, done + kStep);
        message.resize(next);
        if (!receiveAll(fd, message.data() + done, next - done)) return false;
        done = next;
    }
    return true;
}

bool peerIsSameUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == geteuid();
}

}  // namespace com
