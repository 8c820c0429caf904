#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/win/Socket.h"
#include "protocol/CameraCommand.h"

// The server's half of the camera protocol.

// The whole 32-byte command by the deadline (or within the limit); nothing when it is cut short, late or the
// peer closed.
std::optional<CameraCommand> ReceiveCommand(platform::TcpSocket& connection, platform::Deadline deadline);
inline std::optional<CameraCommand> ReceiveCommand(platform::TcpSocket& connection,
                                                   std::chrono::milliseconds limit) {
    return ReceiveCommand(connection, platform::DeadlineAfter(limit));
}

// EM chunk k of an image of total bytes, then its acknowledgement, both within the limit. False when the send
// fails or is late, or the acknowledgement is late or names another length than chunk k + 1's (0 after the
// last): the caller then closes the connection.
bool SendEmChunk(platform::TcpSocket& connection, const uint8_t* image, int64_t total, int64_t k,
                 std::chrono::milliseconds limit);

// The EM reply: the image's w x h floats in chunks of at most 1 MiB, each within the chunk limit.
bool SendEmImage(platform::TcpSocket& connection, const float* image, CameraImageSize size,
                 std::chrono::milliseconds chunkLimit);

// The TV reply: exactly one 512 x 512 8-bit frame.
bool SendTvFrame(platform::TcpSocket& connection, const uint8_t* frame, std::chrono::milliseconds limit);
