#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/win/Socket.h"
#include "support/LoadRun.h"

// What the hostile clients of the load runs do with their raw connections.

// A connection to 127.0.0.1:port; invalid when refused.
platform::TcpSocket ConnectLocal(uint16_t port);
// Reads and drops whatever arrives until the server closes the connection or the time is up.
void ReadUntilClosed(platform::TcpSocket& socket, std::chrono::milliseconds limit = std::chrono::seconds(10));
// `size` bytes of a generator seeded with seed.
std::vector<uint8_t> RandomBytes(uint32_t seed, size_t size);
// The hostile kinds that act alike on every protocol: Silent, Garbage (random bytes of a request's length,
// seeded with index) and Idle; the other kinds, which speak the protocol, are left to the caller.
void ActAsAnyProtocol(Hostile kind, platform::TcpSocket& socket, int index, size_t requestSize);
