#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/win/Socket.h"
#include "protocol/CameraCommand.h"

// How long each step of a request may take: the whole 32-byte command, and each EM chunk with its
// acknowledgement (or the whole TV frame).
struct ServerLimits {
    std::chrono::milliseconds command{5000};
    std::chrono::milliseconds reply{30000};
};

// The whole 32-byte command within the limit; nothing when it is cut short, late or the peer closed.
std::optional<CameraCommand> ReceiveCommand(platform::TcpSocket& connection, std::chrono::milliseconds limit);

// The EM reply: the image's w x h floats in chunks of at most 1 MiB, each answered by the length of the next
// (0 after the last) within the limit of that chunk. False when a send fails or is late, or an
// acknowledgement is late or names another length: the caller then closes the connection.
bool SendEmImage(platform::TcpSocket& connection, const float* image, CameraImageSize size,
                 std::chrono::milliseconds chunkLimit);

// The TV reply: exactly one 512 x 512 8-bit frame.
bool SendTvFrame(platform::TcpSocket& connection, const uint8_t* frame, std::chrono::milliseconds limit);

// The quiet rule of the TV port: a connection at most one whole second after the previous one is quiet
// (writes no row); every connection, quiet or not, becomes the previous one.
class TvQuietRule {
public:
    // The first connection is compared with the time of the port's "Ready" row.
    explicit TvQuietRule(int64_t readySeconds) : previous_(readySeconds) {}
    bool IsQuiet(int64_t nowSeconds) {
        const bool quiet = nowSeconds - previous_ <= 1;
        previous_ = nowSeconds;
        return quiet;
    }

private:
    int64_t previous_;
};
