#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/com/Buffer.h"
#include "platform/com/Guid.h"

namespace com {

// The abstract Unix-domain socket name of a class registered as a local server: it holds the IPC
// namespace and the CLSID, and vanishes with the process that listens on it.
std::string classSocketName(const CLSID& clsid);

int listenOn(const std::string& name);  // -1 with errno on failure (EADDRINUSE: taken)
// -1 with errno on failure (ECONNREFUSED: nobody); a server too busy to take the connection within this
// thread's call timeout fails it too.
int connectTo(const std::string& name);

// The largest message accepted from a peer.
constexpr std::uint32_t kMaxMessage = 1u << 30;

// How a message went: whole, or not because the connection closed or broke, or the deadline passed.
enum class Transfer { done, broken, timedOut };

// A client's call: when it started and until when it may wait (CallDeadline.h may end it sooner); without
// one a transfer waits as long as the connection lives.
struct Deadline {
    std::chrono::steady_clock::time_point start, until;
};

// One message: a 32-bit length, then its bytes.
Transfer sendMessage(int fd, std::span<const std::uint8_t> message, const Deadline* deadline = nullptr);
Transfer receiveMessage(int fd, Buffer& message, const Deadline* deadline = nullptr);

// True when the process at the other end of a connection runs as this process's effective user.
bool peerIsSameUser(int fd);
// True when the process at the other end runs as this process's effective user or as root: a server a
// client may trust with its requests.
bool peerMayServe(int fd);

// Sizes the kernel buffers of a connection for image-sized messages.
void tuneConnection(int fd);

}  // namespace com
