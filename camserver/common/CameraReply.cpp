/*
 * Moves camera command bytes and replies over a TCP socket. ReceiveCommand reads exactly one
 * encoded command before a deadline and decodes it. SendEmImage walks the image in EmChunkLength
 * pieces, each followed by a 4-byte acknowledgement. SendTvFrame writes one fixed-size frame.
 */
#include "camserver/common/CameraReply.h"

#include "platform/win/SocketRecord.h"

std::optional<CameraCommand> ReceiveCommand(platform::TcpSocket& connection,
                                            std::chrono::milliseconds limit) {
    CameraCommandBytes bytes;
    if (!connection.receiveExactly(bytes.data(), bytes.size(), platform::DeadlineAfter(limit)))
        return std::nullopt;
    return DecodeCameraCommand(bytes.data());
}

bool SendEmImage(platform::TcpSocket& connection, const float* image, CameraImageSize size,
                 std::chrono::milliseconds chunkLimit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(image);
    // Widened to int64_t before multiplying, so a large width times height times 4 cannot overflow
    // int.
    const int64_t total = int64_t{size.width} * size.height * static_cast<int64_t>(sizeof(float));
    for (int64_t k = 0; EmChunkLength(total, k) > 0; ++k) {
        // One deadline per chunk covers both its send and its acknowledgement.
        const platform::Deadline deadline = platform::DeadlineAfter(chunkLimit);
        const int64_t offset = k * static_cast<int64_t>(kEmChunkBytes);
        if (!connection.sendAll(bytes + offset, static_cast<size_t>(EmChunkLength(total, k)), deadline))
            return false;
        uint8_t ack[4];
        if (!connection.receiveExactly(ack, sizeof ack, deadline)) return false;
        // The acknowledgement must name the next chunk's length, which is 0 after the last chunk.
        // Any other value fails the reply.
        if (platform::getField<int32_t>(ack, 0) != EmChunkLength(total, k + 1)) return false;
    }
    return true;
}

bool SendTvFrame(platform::TcpSocket& connection, const uint8_t* frame, std::chrono::milliseconds limit) {
    return connection.sendAll(frame, kTvFrameBytes, platform::DeadlineAfter(limit));
}
