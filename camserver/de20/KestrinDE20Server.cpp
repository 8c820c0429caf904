#include "camserver/de20/KestrinDE20Server.h"

#include <algorithm>

#include "camserver/common/EmReplySender.h"
#include "camserver/common/RequestRow.h"
#include "protocol/CameraReply.h"

KestrinDE20Server::KestrinDE20Server(ServerLog& log, DE20Camera& camera,
                                     std::function<DE20SettingsRecord()> values,
                                     KestrinDE20ServerOptions options)
    : log_(log), camera_(camera), values_(std::move(values)), options_(std::move(options)), ports_(log) {
    if (!options_.secondsNow) options_.secondsNow = WholeSecondsNow;
}

void KestrinDE20Server::Start(win::CriticalSection& startupLock) {
    ports_.Start(
        startupLock, {options_.address, options_.emPort, options_.tvPort, false},
        [this](platform::TcpSocket& c, const std::string& peer) { ImageListenThread(c, peer); },
        [this] { quiet_ = TvQuietRule(options_.secondsNow()); },
        [this](platform::TcpSocket& c, const std::string& peer) { TVListenThread(c, peer); });
}

void KestrinDE20Server::Close(const std::function<void()>& saveSettings) {
    ports_.Close(nullptr, std::chrono::milliseconds(0), saveSettings);
}

void KestrinDE20Server::ImageListenThread(platform::TcpSocket& connection, const std::string& peer) {
    if (!ports_.WaitOpen()) return;
    RequestRow row(log_, peer);
    const auto command = row.Receive(connection, options_.limits.command);
    if (!command) return;
    // The zero reply of a failed request has the command's size: that size is checked before anything is
    // allocated or asked of the camera.
    const CameraImageSize size = ImageSizeOf(*command);
    if (size.width == 0 || size.width > options_.largestImage.width ||
        size.height > options_.largestImage.height) {
        row.Finish("Failed", AcquireAction("Image", size.width, size.height, *command));
        return;
    }
    const DE20SettingsRecord values = values_();
    const size_t pixels = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    emImage_.resize(pixels);
    // Each chunk leaves as soon as its counts have arrived from the DE server and been widened, while the
    // rest of the image is still coming; the sender's thread waits for the client, the camera never does.
    EmReplySender reply(connection, emImage_.data(), size, options_.limits.reply);
    PreparedSize prepared;
    bool imaged = false;
    {
        auto t = camera_.Begin();
        const DE20Answer answer = AcquireEmImage(
            camera_, t, *command,
            {values.emCameraIndex, values.framesPerSecond, values.saveMovie != 0, values.emCorrection},
            {emImage_.data(), [&reply](size_t ready) { reply.Ready(ready); }});
        prepared = answer.size;
        imaged = answer.image != nullptr;
    }
    // A request that failed before any pixel left is answered with zeros; one that failed on the way is cut
    // where it stands (EmReplySender::Finish).
    if (!imaged && !reply.Started()) {
        std::fill(emImage_.begin(), emImage_.end(), 0.0f);
        reply.Ready(pixels);
    }
    row.Finish(imaged ? "Success" : "Failed",
               AcquireAction("Image", prepared.width, prepared.height, *command));
    reply.Finish();
}

void KestrinDE20Server::TVListenThread(platform::TcpSocket& connection, const std::string& peer) {
    if (!ports_.WaitOpen()) return;
    RequestRow row(log_, peer, quiet_.IsQuiet(options_.secondsNow()));
    const auto command = row.Receive(connection, options_.limits.command);
    if (!command) return;
    // Every command is answered with one frame: a region the camera cannot read gives zeros.
    const DE20SettingsRecord values = values_();
    PreparedSize prepared;
    bool imaged = false;
    {
        auto t = camera_.Begin();
        const DE20Answer answer = tvAcquisition_.Acquire(camera_, t, *command, values.tvCameraIndex,
                                                         values.tvCorrection, reply_.data());
        prepared = answer.size;
        imaged = answer.image != nullptr;
    }
    row.Finish(imaged ? "Success" : "Failed", AcquireAction("TV", prepared.width, prepared.height, *command));
    SendTvFrame(connection, reply_.data(), options_.limits.reply);
}
