/*
 * Raw socket actions for the hostile clients: connecting to the local port, draining a connection
 * until it closes, making seeded random bytes, and the three behaviours that need no protocol.
 */
#include "support/RawClient.h"

#include <random>
#include <thread>

platform::TcpSocket ConnectLocal(uint16_t port) {
    return platform::TcpSocket::connect("127.0.0.1", port);
}

void ReadUntilClosed(platform::TcpSocket& socket, std::chrono::milliseconds limit) {
    const platform::Deadline deadline = platform::DeadlineAfter(limit);
    std::vector<uint8_t> sink(65536);
    // One deadline covers every read, so the whole drain takes at most `limit`; a read that fills
    // less than the buffer, whether from closing, time running out or an error, ends it.
    while (socket.receiveAll(sink.data(), sink.size(), deadline) == sink.size()) {
    }
}

std::vector<uint8_t> RandomBytes(uint32_t seed, size_t size) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    // Only the low eight bits of each 32-bit output are kept; the same seed always gives the same
    // bytes.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

void ActAsAnyProtocol(Hostile kind, platform::TcpSocket& socket, int index, size_t requestSize) {
    switch (kind) {
        case Hostile::Silent:
            ReadUntilClosed(socket, std::chrono::seconds(60));
            return;
        case Hostile::Garbage: {
            const std::vector<uint8_t> bytes = RandomBytes(static_cast<uint32_t>(index), requestSize);
            socket.sendAll(bytes.data(), bytes.size());
            ReadUntilClosed(socket);
            return;
        }
        case Hostile::Idle:
            // It sends nothing at all.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        // The protocol-specific kinds are left to the caller.
        default:
            return;
    }
}
