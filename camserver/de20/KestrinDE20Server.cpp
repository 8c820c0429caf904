#include "camserver/de20/KestrinDE20Server.h"

#include <algorithm>
#include <new>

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
    const ClientWatch client(connection, command->exposureMs, options_.limits.emClientWait,
                             options_.steadyNow);
    const CameraImageSize size = ImageSizeOf(*command);
    if (size.width == 0) {
        row.Finish("Failed", AcquireAction("Image", size.width, size.height, *command));
        return;
    }
    const DE20SettingsRecord values = values_();
    const size_t pixels = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    // The buffer is the command's size, which only the camera's sensor bounds: its pages are touched only by
    // an image the camera accepted or by the zero reply of a size within the sensor.
    if (pixels > emImageCapacity_) {
        emImage_.reset(new (std::nothrow) float[pixels]);
        emImageCapacity_ = emImage_ ? pixels : 0;
        if (!emImage_) {
            row.Finish("Failed", AcquireAction("Image", size.width, size.height, *command));
            return;
        }
    }
    // Each chunk leaves as soon as its counts have arrived from the DE server and been widened, while the
    // rest of the image is still coming; the sender's thread waits for the client, the camera never does.
    EmReplySender reply(connection, emImage_.get(), size, options_.limits.reply);
    PreparedSize prepared;
    PreparedSize sensor;
    bool imaged = false;
    {
        auto t = camera_.Begin();
        // The camera may have been busy for long: it is asked only for a client that still waits.
        if (client.DropIfGone(log_, peer)) {
            row.Finish("Failed", AcquireAction("Image", size.width, size.height, *command));
            return;
        }
        const DE20Answer answer = AcquireEmImage(
            camera_, t, *command,
            {values.emCameraIndex, values.framesPerSecond, values.saveMovie != 0, values.emCorrection},
            {emImage_.get(), [&reply](size_t ready) { reply.Ready(ready); }});
        prepared = answer.size;
        sensor = camera_.SensorSize(t);
        imaged = answer.image != nullptr;
    }
    const std::string action = AcquireAction("Image", prepared.width, prepared.height, *command);
    // A request that failed before any pixel left is answered with zeros of the command's size, which the
    // sensor bounds; one that failed on the way is cut where it stands (EmReplySender::Finish).
    if (!imaged && !reply.Started()) {
        if (!sensor.ok()) sensor = {options_.sensor.width, options_.sensor.height};
        if (size.width > sensor.width || size.height > sensor.height) {
            row.Finish("Failed", action);
            return;
        }
        std::fill(emImage_.get(), emImage_.get() + pixels, 0.0f);
        reply.Ready(pixels);
    }
    row.Finish(imaged ? "Success" : "Failed", action);
    reply.Finish();
}

void KestrinDE20Server::TVListenThread(platform::TcpSocket& connection, const std::string& peer) {
    if (!ports_.WaitOpen()) return;
    RequestRow row(log_, peer, quiet_.IsQuiet(options_.secondsNow()));
    const auto command = row.Receive(connection, options_.limits.command);
    if (!command) return;
    const ClientWatch client(connection, command->exposureMs, options_.limits.tvClientWait,
                             options_.steadyNow);
    // Every command is answered with one frame: a region the camera cannot read gives zeros.
    const DE20SettingsRecord values = values_();
    PreparedSize prepared;
    bool imaged = false;
    {
        auto t = camera_.Begin();
        if (client.DropIfGone(log_, peer)) {
            const CameraImageSize size = ImageSizeOf(*command);
            row.Finish("Failed", AcquireAction("TV", size.width, size.height, *command));
            return;
        }
        const DE20Answer answer = tvAcquisition_.Acquire(camera_, t, *command, values.tvCameraIndex,
                                                         values.tvCorrection, reply_.data());
        prepared = answer.size;
        imaged = answer.image != nullptr;
    }
    row.Finish(imaged ? "Success" : "Failed", AcquireAction("TV", prepared.width, prepared.height, *command));
    SendTvFrame(connection, reply_.data(), options_.limits.reply);
}
