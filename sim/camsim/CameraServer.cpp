/*
 * Serves the simulated camera on two ports. Each handler call reads and logs one command and
 * checks it against that camera's sensor size. It then renders from a fresh state snapshot and
 * replies after any injected delay and exposure wait. EM images go out in acknowledged chunks, TV
 * frames in one send. Injected faults can refuse a request, stall a port or cut an EM reply at a
 * byte count, and any failed step ends the reply by closing.
 */
#include "sim/camsim/CameraServer.h"

#include <algorithm>
#include <thread>

#include "protocol/CameraReply.h"

namespace vmic {
namespace {

// Caps real-time exposure waits, so a huge exposureMs cannot hold a handler for more than 60 s.
constexpr std::chrono::milliseconds kLongestExposure{60000};

}  // namespace

CameraServer::CameraServer(const Config& config, StateSource& state)
    : config_(config), state_(state), emCamera_(config), tvCamera_(config) {}

bool CameraServer::start(const CameraServerOptions& options) {
    options_ = options;
    const auto request = options.limits.request;
    if (!em_.start(options.address, options.emPort, request,
                   [this](platform::TcpSocket& c, platform::Deadline d) { serveEm(c, d); })) {
        return false;
    }
    if (!tv_.start(options.address, options.tvPort, request,
                   [this](platform::TcpSocket& c, platform::Deadline d) { serveTv(c, d); })) {
        // A failed TV start stops the EM port too, so a false return leaves neither port
        // listening.
        em_.stop();
        return false;
    }
    return true;
}

void CameraServer::stop() {
    faults_.stop();
    em_.stop();
    tv_.stop();
}

bool CameraServer::readCommand(platform::TcpSocket& connection, platform::Deadline deadline, uint16_t port,
                               CameraCommand& command) {
    // A refusal is taken before reading, so the refused command is never read or logged.
    if (faults_.takeRefusal()) return false;
    const auto received = ReceiveCommand(connection, deadline);
    if (!received) return false;
    command = *received;
    // Logged only after a complete command arrived, tagged with the port it came on.
    requests_.add(port, command);
    return true;
}

void CameraServer::waitExposure(const CameraCommand& command) const {
    std::this_thread::sleep_for(faults_.replyDelay());
    if (options_.realTimeExposures) {
        std::this_thread::sleep_for(std::clamp(std::chrono::milliseconds(command.exposureMs),
                                               std::chrono::milliseconds(0), kLongestExposure));
    }
}

std::shared_ptr<const std::vector<float>> CameraServer::emImage(const Snapshot& state,
                                                                const CameraCommand& command) {
    // Serializes rendering, the frame counter and the reuse cache, so emTruth hears each image in
    // render order.
    std::lock_guard lock(emRenderMutex_);
    auto render = [&] {
        if (options_.emTruth) options_.emTruth(emCamera_.truth(state, command));
        return std::make_shared<const std::vector<float>>(emCamera_.render(state, command, emFrames_++));
    };
    if (!options_.reuseEmImages) return render();
    // The cache key is the whole encoded command, so any changed field renders again; a repeated
    // identical command neither renders nor advances emFrames_.
    const CameraCommandBytes key = EncodeCameraCommand(command);
    if (!reusedImage_ || key != reusedCommand_) {
        reusedImage_ = render();
        reusedCommand_ = key;
    }
    return reusedImage_;
}

// Chunks of at most 1 MiB; after each the client acknowledges with the length of the next one, 0 after the
// last, each chunk with its acknowledgement within the reply limit. A wrong or late acknowledgement, a
// vanished client or an injected cut ends the reply by closing.
void CameraServer::serveEm(platform::TcpSocket& connection, platform::Deadline deadline) {
    CameraCommand command;
    if (!readCommand(connection, deadline, em_.port(), command)) return;
    if (!CommandFitsSensor(command, config_.emSensorWidth, config_.emSensorHeight)) return;
    const auto state = state_.read();
    if (!state) return;
    const auto image = emImage(*state, command);
    waitExposure(command);
    // A stall that ends in failure closes the connection without sending any image bytes.
    if (!faults_.waitWhileEmStalled()) return;

    const auto* bytes = reinterpret_cast<const uint8_t*>(image->data());
    const auto total = static_cast<int64_t>(image->size() * sizeof(float));
    const int64_t cut = faults_.emCutBytes();
    for (int64_t k = 0; EmChunkLength(total, k) > 0; ++k) {
        const int64_t offset = k * static_cast<int64_t>(kEmChunkBytes);
        // A negative cut means none. With 1 MiB chunks and a cut at 1.5 MiB, chunk 0 goes out
        // normally, then chunk 1 sends only its first 0.5 MiB without waiting for an
        // acknowledgement, and the reply ends.
        if (cut >= 0 && offset + EmChunkLength(total, k) > cut) {
            connection.sendAll(bytes + offset, static_cast<size_t>(std::max<int64_t>(0, cut - offset)),
                               replyDeadline());
            return;
        }
        // SendEmChunk also waits for the client's acknowledgement; a failure ends the reply.
        if (!SendEmChunk(connection, bytes, total, k, options_.limits.reply)) return;
    }
}

void CameraServer::serveTv(platform::TcpSocket& connection, platform::Deadline deadline) {
    CameraCommand command;
    if (!readCommand(connection, deadline, tv_.port(), command)) return;
    if (!CommandFitsSensor(command, config_.tvSensorWidth, config_.tvSensorHeight)) return;
    // The TV stall is checked before rendering, unlike the EM path, which renders first and stalls
    // after.
    if (!faults_.waitWhileTvStalled()) return;
    const auto state = state_.read();
    if (!state) return;
    const std::vector<uint8_t> frame = tvCamera_.render(*state, command, tvFrames_++);
    waitExposure(command);
    liveView_ = command.stop == 0;  // before the frame leaves, so that the client sees it settled
    SendTvFrame(connection, frame.data(), options_.limits.reply);
}

}  // namespace vmic
