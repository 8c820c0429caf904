#include "support/RawClient.h"

#include <random>

platform::TcpSocket ConnectLocal(uint16_t port) {
    return platform::TcpSocket::connect("127.0.0.1", port);
}

void ReadUntilClosed(platform::TcpSocket& socket, std::chrono::milliseconds limit) {
    const platform::Deadline deadline = platform::DeadlineAfter(limit);
    std::vector<uint8_t> sink(65536);
    while (socket.receiveAll(sink.data(), sink.size(), deadline) == sink.size()) {
    }
}

std::vector<uint8_t> RandomBytes(uint32_t seed, size_t size) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}
