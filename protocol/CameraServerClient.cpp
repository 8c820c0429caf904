/*
 * Client of the camera server. SetEMRegion and SetTVRegion build and store a command and size the
 * reply buffers; RequestEM and RequestTV then each open one connection under CameraLock and
 * register it with inFlight_ so that Shutdown can break it. They send the encoded command and read
 * the reply into EmImage or TvFrame. EM replies come in chunks, each acknowledged with the next
 * chunk's length. A request counts as Answered only if its guard also closes cleanly, and a
 * failure once the client is shut down is reported as Cut.
 */
#include "protocol/CameraServerClient.h"

#include <algorithm>
#include <new>

#include "platform/win/Socket.h"
#include "platform/win/SocketRecord.h"
#include "protocol/ServerAddresses.h"

namespace {

constexpr int kSocketBufferBytes = 1048576;

}  // namespace

std::pair<int32_t, int32_t> CameraServerClient::SetEMRegion(int32_t exposureMs, int32_t left, int32_t top,
                                                            int32_t right, int32_t bottom, int32_t binX,
                                                            int32_t binY) {
    const CameraCommand command = MakeCameraCommand(exposureMs, left, top, right, bottom, binX, binY);
    const CameraImageSize size = ImageSizeOf(command);
    // A zero width means the region gives no image (bad binning, inverted area or too large);
    // returning here keeps the previous command and buffer.
    if (size.width == 0) return {0, 0};
    // The buffer is reallocated only when the size changes; the same width and height reuse it.
    if (EmImage == nullptr || size.width != EmWidth || size.height != EmHeight) {
        std::unique_ptr<float[]> image(
            new (std::nothrow) float[static_cast<size_t>(size.width) * size.height]);
        // On failure the old buffer, size and command all stay as they were.
        if (image == nullptr) return {0, 0};
        // Replacing the store frees the previous buffer, so a pointer to the old EmImage is no
        // longer valid after a resize.
        emImageStore_ = std::move(image);
        EmImage = emImageStore_.get();
        EmWidth = size.width;
        EmHeight = size.height;
    }
    EmCommand = command;
    return {EmWidth, EmHeight};
}

std::pair<int32_t, int32_t> CameraServerClient::SetTVRegion(int32_t exposureMs, int32_t left, int32_t top,
                                                            int32_t right, int32_t bottom, int32_t binX,
                                                            int32_t binY) {
    const CameraCommand command = MakeCameraCommand(exposureMs, left, top, right, bottom, binX, binY);
    const CameraImageSize size = ImageSizeOf(command);
    if (size.width == 0) return {0, 0};
    if (TvFrame == nullptr) {
        // The TV buffer always has kTvFrameBytes, whatever the region, is zero-filled and is
        // allocated only once.
        tvFrameStore_.reset(new (std::nothrow) uint8_t[kTvFrameBytes]());
        if (tvFrameStore_ == nullptr) return {0, 0};
        TvFrame = tvFrameStore_.get();
    }
    TvCommand = command;  // also clears the stop byte
    TvWidth = size.width;
    TvHeight = size.height;
    return {TvWidth, TvHeight};
}

platform::TcpSocket CameraServerClient::Connect(int port) {
    // Once shut down, no connection is attempted; the invalid socket makes the send fail.
    if (inFlight_.IsShutDown()) return {};
    platform::TcpSocket socket = platform::TcpSocket::connect(CameraIP.Get(), static_cast<uint16_t>(port));
    // Any failure while connecting or setting the options gives an invalid socket.
    if (!socket.valid() || !socket.setNoDelay() || !socket.setBufferSizes(kSocketBufferBytes)) return {};
    return socket;
}

InstrumentReply CameraServerClient::Unanswered(InstrumentReply reply) const {
    return inFlight_.IsShutDown() ? InstrumentReply::Cut : reply;
}

InstrumentReply CameraServerClient::RequestEM() {
    std::lock_guard lock(CameraLock);
    platform::TcpSocket socket = Connect(EmPort);
    platform::SocketsInFlight::Guard inFlight(inFlight_, socket);
    const CameraCommandBytes command = EncodeCameraCommand(EmCommand);
    // With an invalid socket the send fails and sent is false, so ReceiveEmReply counts every
    // chunk and acknowledgement as lost: 8 for a 4 MiB image.
    const bool sent = socket.sendAll(command.data(), command.size());
    // Zeroed while the reply is received; ReceiveEmReply stores the final count.
    LostPackages = 0;
    InstrumentReply reply = ReceiveEmReply(socket, sent);
    // A reply that came whole still becomes Failed when closing the connection fails.
    if (!inFlight.Close() && reply == InstrumentReply::Answered) reply = InstrumentReply::Failed;
    return reply == InstrumentReply::Answered ? reply : Unanswered(reply);
}

// Receives the chunks and answers each with the length of the next one. The first chunk comes after the
// exposure, so its deadline is the exposure time plus a margin; every later one has a deadline of its own.
// Once the connection has failed or a chunk is late, every remaining chunk and acknowledgement counts as
// lost without touching the socket again, so that no later byte can land at a wrong offset.
InstrumentReply CameraServerClient::ReceiveEmReply(platform::TcpSocket& socket, bool connected) {
    const int64_t total = int64_t{EmWidth} * EmHeight * 4;
    // With a size but no buffer, the request behaves as if disconnected, so nothing is written
    // through a null pointer.
    if (total > 0 && EmImage == nullptr) connected = false;
    auto* image = reinterpret_cast<uint8_t*>(EmImage);
    int32_t lost = 0;
    bool stalled = false;
    // A negative exposure counts as 0; for example, an exposure of 60000 ms with a 100 ms margin
    // gives 60100 ms for the first chunk.
    platform::Deadline deadline = platform::DeadlineAfter(
        std::chrono::milliseconds(std::max(0, EmCommand.exposureMs)) + EmFirstChunkMargin);
    // Each chunk adds at most two losses, its data and its acknowledgement. For example, with four
    // chunks and a connection cut inside chunk 1, chunks 1 to 3 and their acknowledgements are
    // lost: 6.
    for (int64_t k = 0; EmChunkLength(total, k) > 0; ++k) {
        const auto length = static_cast<size_t>(EmChunkLength(total, k));
        // Once connected is false the socket is not read again; the loop only counts.
        if (!(connected &&
              socket.receiveExactly(image + k * static_cast<int64_t>(kEmChunkBytes), length, deadline))) {
            stalled = connected && std::chrono::steady_clock::now() >= deadline;
            connected = false;
            ++lost;
        }
        uint8_t ack[4];
        // The acknowledgement names the next chunk's length: a 2.5 MiB image is answered 1048576,
        // 524288, then 0.
        platform::putField(ack, 0, static_cast<int32_t>(EmChunkLength(total, k + 1)));
        if (!(connected && socket.sendAll(ack, sizeof ack))) {
            connected = false;
            ++lost;
        }
        // Every later chunk gets a fresh limit starting after the previous acknowledgement, not a
        // share of one limit for the whole reply.
        deadline = platform::DeadlineAfter(EmChunkTimeout);
    }
    // Published once, after the loop, so readers see 0 during the request and then the total.
    LostPackages = lost;
    if (connected) return InstrumentReply::Answered;
    return stalled ? InstrumentReply::Stalled : InstrumentReply::Failed;
}

InstrumentReply CameraServerClient::RequestTV() {
    std::lock_guard lock(CameraLock);
    // Without a buffer from SetTVRegion the request fails without connecting.
    if (TvFrame == nullptr) return InstrumentReply::Failed;
    platform::TcpSocket socket = Connect(TvPort);
    platform::SocketsInFlight::Guard inFlight(inFlight_, socket);
    const CameraCommandBytes command = EncodeCameraCommand(TvCommand);
    const bool sent = socket.sendAll(command.data(), command.size());
    // One deadline for the whole frame, however it is split across reads.
    const platform::Deadline deadline = platform::DeadlineAfter(TvReceiveTimeout);
    const bool received = sent && socket.receiveExactly(TvFrame, kTvFrameBytes, deadline);
    const bool stalled = sent && !received && std::chrono::steady_clock::now() >= deadline;
    // The connection is closed before any return, and a failed close also denies Answered.
    const bool closed = inFlight.Close();
    if (received && closed) return InstrumentReply::Answered;
    return Unanswered(stalled ? InstrumentReply::Stalled : InstrumentReply::Failed);
}
