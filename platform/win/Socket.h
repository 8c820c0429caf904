#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr std::chrono::milliseconds kConnectTimeout{5000};

// The moment by which a whole exchange (a request, a reply, a chunk) must be over.
using Deadline = std::chrono::steady_clock::time_point;
inline Deadline DeadlineAfter(std::chrono::milliseconds limit) {
    return std::chrono::steady_clock::now() + limit;
}

// A connected IPv4 TCP stream socket; closed when destroyed.
class TcpSocket {
public:
    TcpSocket() = default;
    explicit TcpSocket(int fd) : fd_(fd) {}
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Connects to a dotted-decimal IPv4 address; an invalid socket when the address is malformed, the peer
    // refuses or does not answer within the time-out.
    static TcpSocket connect(const std::string& address, uint16_t port,
                             std::chrono::milliseconds timeout = kConnectTimeout);

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool setNoDelay();
    bool setBufferSizes(int bytes);
    // Time-out of every later receive (or send); zero waits without limit.
    bool setReceiveTimeout(std::chrono::milliseconds timeout);
    bool setSendTimeout(std::chrono::milliseconds timeout);

    // Sends every byte, looping over partial writes; false on any error (never raises SIGPIPE).
    bool sendAll(const void* data, size_t size);
    // Receives until `size` bytes have arrived; returns how many did (fewer on close, error or time-out).
    size_t receiveAll(void* data, size_t size);
    bool receiveExactly(void* data, size_t size) { return receiveAll(data, size) == size; }

    // The same bounded by one deadline for all the bytes, however they are spread out in time; the socket's
    // own time-outs play no part.
    bool sendAll(const void* data, size_t size, Deadline deadline);
    size_t receiveAll(void* data, size_t size, Deadline deadline);
    bool receiveExactly(void* data, size_t size, Deadline deadline) {
        return receiveAll(data, size, deadline) == size;
    }

    // Closes the socket; false when the close itself failed or the socket was not open.
    bool close();
    // Ends both directions without closing, waking a thread blocked on the socket; safe from another thread.
    void shutdownBoth();

private:
    int fd_ = -1;
};

// A listening IPv4 TCP socket with SO_REUSEADDR; port 0 binds an ephemeral port, read back by port().
class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(TcpListener&& other) noexcept;
    TcpListener& operator=(TcpListener&& other) noexcept;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    static TcpListener listen(const std::string& address, uint16_t port, int backlog = 16);

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    uint16_t port() const { return port_; }

    // Waits for the next connection; an invalid socket once shutdown() was called or on error.
    TcpSocket accept();
    // Wakes a thread blocked in accept() and makes later calls fail; safe from another thread.
    void shutdown();

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace platform
