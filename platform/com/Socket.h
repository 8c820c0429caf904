#pragma once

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

int listenOn(const std::string& name);   // -1 with errno on failure (EADDRINUSE: taken)
int connectTo(const std::string& name);  // -1 with errno on failure (ECONNREFUSED: nobody)

// The largest message accepted from a peer.
constexpr std::uint32_t kMaxMessage = 1u << 30;

// One message: a 32-bit length, then its bytes. Both fail on a closed or broken connection.
bool sendMessage(int fd, std::span<const std::uint8_t> message);
bool receiveMessage(int fd, Buffer& message);

// True when the process at the other end of a connection runs as this process's effective user.
bool peerIsSameUser(int fd);

// Sizes the kernel buffers of a connection for image-sized messages.
void tuneConnection(int fd);

}  // namespace com
