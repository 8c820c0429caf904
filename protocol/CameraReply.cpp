/*
 * Server side of the camera exchange: decodes one fixed-size command read by a deadline, sends an
 * EM image in chunks and sends a TV frame in one send. SendEmImage calls SendEmChunk for k = 0, 1,
 * ... until EmChunkLength gives 0. Each chunk waits for a 4-byte acknowledgement naming the next
 * chunk's length, and a wrong or late one stops the image with no further byte.
 */
#include "protocol/CameraReply.h"

#include "platform/win/SocketRecord.h"

std::optional<CameraCommand> ReceiveCommand(platform::TcpSocket& connection, platform::Deadline deadline) {
    CameraCommandBytes bytes;
    if (!connection.receiveExactly(bytes.data(), bytes.size(), deadline)) return std::nullopt;
    return DecodeCameraCommand(bytes.data());
}

bool SendEmChunk(platform::TcpSocket& connection, const uint8_t* image, int64_t total, int64_t k,
                 std::chrono::milliseconds limit) {
    // One deadline covers both the send of the chunk and the read of its acknowledgement.
    const platform::Deadline deadline = platform::DeadlineAfter(limit);
    const int64_t offset = k * static_cast<int64_t>(kEmChunkBytes);
    if (!connection.sendAll(image + offset, static_cast<size_t>(EmChunkLength(total, k)), deadline))
        return false;
    uint8_t ack[4];
    // After the last chunk the expected acknowledgement is 0, the length of the chunk past the
    // end.
    return connection.receiveExactly(ack, sizeof ack, deadline) &&
           platform::getField<int32_t>(ack, 0) == EmChunkLength(total, k + 1);
}

bool SendEmImage(platform::TcpSocket& connection, const float* image, CameraImageSize size,
                 std::chrono::milliseconds chunkLimit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(image);
    // Widened to 64 bits before multiplying; for example 65 x 4033 floats give 1048580 bytes, sent
    // as 1048576 then 4.
    const int64_t total = int64_t{size.width} * size.height * static_cast<int64_t>(sizeof(float));
    for (int64_t k = 0; EmChunkLength(total, k) > 0; ++k) {
        if (!SendEmChunk(connection, bytes, total, k, chunkLimit)) return false;
    }
    return true;
}

bool SendTvFrame(platform::TcpSocket& connection, const uint8_t* frame, std::chrono::milliseconds limit) {
    return connection.sendAll(frame, kTvFrameBytes, platform::DeadlineAfter(limit));
}
