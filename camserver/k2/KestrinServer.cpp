#include "camserver/k2/KestrinServer.h"

#include <algorithm>

#include "camserver/common/RequestRow.h"
#include "camserver/k2/K2FrameStack.h"
#include "platform/win/FormatText.h"

namespace {

ReadRect RectOf(const CameraCommand& command) {
    return {command.left, command.top, command.right, command.bottom};
}

bool SameView(const CameraCommand& a, const CameraCommand& b) {
    return a.exposureMs == b.exposureMs && a.left == b.left && a.top == b.top && a.right == b.right &&
           a.bottom == b.bottom && a.binX == b.binX && a.binY == b.binY;
}

// The camera object of a listen thread, made at its first request and, while it cannot be made, tried again
// at each one.
K2CameraBackEnd* CameraOf(std::unique_ptr<K2CameraBackEnd>& camera, const K2BackEndFactory& make,
                          ServerLog& log) {
    if (!camera && make) camera = make(log);
    return camera.get();
}

// "Acquire Image(%d*%d) -> ..." or "Acquire TV(%d*%d) -> ..." with the size and the command's values.
std::string RequestAction(const char* kind, CameraImageSize size, const CameraCommand& c) {
    return AcquireAction(kind, size.width, size.height, c);
}

}  // namespace

KestrinServer::KestrinServer(ServerLog& log, KestrinValues& dialog, KestrinServerOptions options)
    : log_(log), dialog_(dialog), options_(std::move(options)), ports_(log) {
    if (!options_.secondsNow) options_.secondsNow = WholeSecondsNow;
    quiet_ = TvQuietRule(options_.secondsNow());
}

void KestrinServer::Start(win::CriticalSection& startupLock) {
    ports_.Start(
        startupLock, {options_.address, options_.emPort, options_.tvPort},
        [this](platform::TcpSocket& c, const std::string& peer) { ImageListenThread(c, peer); },
        [this] { quiet_ = TvQuietRule(options_.secondsNow()); },
        [this](platform::TcpSocket& c, const std::string& peer) { TVListenThread(c, peer); });
}

void KestrinServer::Close(std::chrono::milliseconds writerLimit, const std::function<void()>& saveSettings) {
    ports_.Close(
        [this](std::chrono::milliseconds limit) { return !emCamera_ || emCamera_->StackWriterDone(limit); },
        writerLimit, saveSettings);
}

void KestrinServer::ImageListenThread(platform::TcpSocket& connection, const std::string& peer) {
    if (!ports_.WaitOpen()) return;
    RequestRow row(log_, peer);
    const auto command = row.Receive(connection, options_.limits.command);
    if (!command) return;
    const ClientWatch client(connection, command->exposureMs, options_.limits.emClientWait,
                             options_.steadyNow);
    const CameraImageSize size = ImageSizeOf(*command);
    const std::string action = RequestAction("Image", size, *command);
    K2CameraBackEnd* camera = CameraOf(emCamera_, options_.backEnd, log_);
    // A command outside the sensor gets no reply: nothing is allocated or asked of the camera for it.
    if (!FitsSensor(camera, *command)) {
        row.Finish("Failed", action);
        return;
    }
    const ServerSettingsRecord values = dialog_.CurrentValues();
    const float* image = nullptr;
    if (camera) {
        const CameraImageSize prepared = camera->PrepareAcquisition(
            command->exposureMs, RectOf(*command), command->binX, command->binY, values.frameExposureMs);
        // The preparation may have waited for a stack being written: the camera acquires only for a client
        // that still waits.
        if (client.DropIfGone(log_, peer)) {
            row.Finish("Failed", action);
            return;
        }
        if (prepared == size) image = AcquireInMode(dialog_.GetImagingMode(), values);
    }
    if (image) {
        row.Finish("Success", action);
    } else {
        row.Finish("Failed", action);
        zeros_.assign(static_cast<size_t>(size.width) * size.height, 0.0f);
        image = zeros_.data();
    }
    SendEmImage(connection, image, size, options_.limits.reply);
    if (emCamera_) emCamera_->ReleaseImage();
}

bool KestrinServer::FitsSensor(K2CameraBackEnd* camera, const CameraCommand& command) const {
    const CameraImageSize sensor = camera ? camera->SensorSize().value_or(options_.sensor) : options_.sensor;
    return CommandFitsSensor(command, sensor.width, sensor.height);
}

// The stack's own rows ("Save" once it is whole on disk, or "Failed" with what is missing) come from its
// writer.
const float* KestrinServer::AcquireInMode(int mode, const ServerSettingsRecord& values) {
    K2CameraBackEnd& camera = *emCamera_;
    switch (mode) {
        case 2:
            return camera.AcquireCounting();
        case 3:
            return camera.AcquireCentroid();
        case 4:
        case 5:
            break;
        default:
            return camera.AcquireLinear();
    }
    if (values.frameExposureMs <= 0) {
        log_.AddLog(win::FormatText("Frame Exp. Time of %d ms gives no frames", values.frameExposureMs));
        return nullptr;
    }
    // Stacks never replace a file: the film number moves on to the first free name.
    const auto name = ChooseStackName(values.stackPrefix, values.filmNumber, log_);
    if (!name) return nullptr;
    camera.SetStackNotice(
        {values.ctfFindAddress, static_cast<uint16_t>(values.ctfFindPort), values.sendStackNotice != 0});
    camera.SetLargestStack(uint64_t{static_cast<uint32_t>(std::max(values.largestStackMiB, 0))} << 20);
    const std::string& path = name->path;
    const float* image =
        mode == 4 ? camera.AcquireDoseFragCounting(path, values.asyncStack != 0)
                  : camera.AcquireDoseFragCentroid(path, values.asyncStack != 0, values.eightBitStack != 0);
    dialog_.SetFilmNumber(name->nextFilmNumber);
    return image;
}

void KestrinServer::TVListenThread(platform::TcpSocket& connection, const std::string& peer) {
    if (!ports_.WaitOpen()) return;
    RequestRow row(log_, peer, quiet_.IsQuiet(options_.secondsNow()));
    const auto command = row.Receive(connection, options_.limits.command);
    if (!command) return;
    const ClientWatch client(connection, command->exposureMs, options_.limits.tvClientWait,
                             options_.steadyNow);
    K2CameraBackEnd* camera = CameraOf(tvCamera_, options_.backEnd, log_);
    // Every command is answered with one frame: one the camera cannot serve gets zeros.
    const bool fits = FitsSensor(camera, *command);
    if (camera && fits && client.DropIfGone(log_, peer)) {
        row.Finish("Failed", RequestAction("TV", ImageSizeOf(*command), *command));
        return;
    }
    const int processing = dialog_.TvProcessing();
    float* frame = camera && fits ? ViewFrame(*camera, *command, processing == 0 ? 1 : processing) : nullptr;
    if (frame) {
        const TvReferencePair references = dialog_.References();
        const auto matches = [this](const std::shared_ptr<const TvReference>& r) {
            return r && r->width == viewSize_.width && r->height == viewSize_.height;
        };
        if (processing == 0 && matches(references.dark) && matches(references.gain)) {
            ApplyDarkGain(frame, references.dark->pixels.data(), references.gain->pixels.data(),
                          viewSize_.width, viewSize_.height);
        }
        display_.ConvertToDisplay(frame, reply_.data(), viewSize_.width, viewSize_.height);
    } else {
        std::fill(reply_.begin(), reply_.end(), 0);
    }
    row.Finish(frame ? "Success" : "Failed",
               RequestAction("TV", fits ? viewSize_ : ImageSizeOf(*command), *command));
    SendTvFrame(connection, reply_.data(), options_.limits.reply);
    if (command->stop != 0 && viewRunning_) {
        tvCamera_->StopView();
        viewRunning_ = false;
    }
}

float* KestrinServer::ViewFrame(K2CameraBackEnd& camera, const CameraCommand& command, int viewType) {
    // The camera is the reference acquisition's meanwhile: the view stops and no frame is grabbed.
    if (dialog_.ReferenceBusy()) {
        if (viewRunning_) camera.StopView();
        viewRunning_ = false;
        viewStarted_ = false;
        return nullptr;
    }
    const bool restart = command.stop == 0 && (!viewRunning_ || remembered_.stop != 0 ||
                                               !SameView(command, remembered_) || viewType != lastViewType_);
    if (restart) {
        viewSize_ = camera.PrepareView(command.exposureMs, RectOf(command), command.binX, command.binY);
        if (viewRunning_) camera.StopView();
        viewRunning_ = camera.StartViewMode(viewType);
        viewStarted_ = viewRunning_;
        lastViewType_ = viewType;
    }
    remembered_ = command;
    // A view stopped by a command's stop byte still has its last frame: a second stop is answered with it.
    float* frame = viewStarted_ ? camera.GrabViewFrame() : nullptr;
    // A view that gave no frame is started afresh at the next request.
    if (frame == nullptr) viewRunning_ = viewStarted_ = false;
    return frame;
}
