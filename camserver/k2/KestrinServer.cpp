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

}  // namespace

KestrinServer::KestrinServer(ServerLog& log, KestrinValues& dialog, KestrinServerOptions options)
    : log_(log), dialog_(dialog), options_(std::move(options)), ports_(log, options_, true) {}

void KestrinServer::Start(win::CriticalSection& startupLock) {
    ports_.Start(
        startupLock, [this](ArrivedRequest& request) { ImageListenThread(request); },
        [this](ArrivedRequest& request) { TVListenThread(request); });
}

void KestrinServer::Close(std::chrono::milliseconds writerLimit, const std::function<void()>& saveSettings) {
    ports_.Close(
        [this](std::chrono::milliseconds limit) { return !emCamera_ || emCamera_->StackWriterDone(limit); },
        writerLimit, saveSettings);
}

void KestrinServer::ImageListenThread(ArrivedRequest& request) {
    ServeEmRequest(request, ports_.EmRequests(), emImage_,
                   [this](const CameraCommand& command, ClientWatch& client, EmReply& reply) {
                       return AcquireImage(command, client, reply);
                   });
    if (emCamera_) emCamera_->ReleaseImage();
}

CameraStep KestrinServer::AcquireImage(const CameraCommand& command, ClientWatch& client, EmReply& reply) {
    const CameraImageSize size = ImageSizeOf(command);
    K2CameraBackEnd* camera = CameraOf(emCamera_, options_.backEnd, log_);
    CameraStep step{RequestStatus::Failed, size, camera ? camera->SensorSize() : std::nullopt};
    // A command outside the sensor is not asked of the camera.
    if (!camera || !FitsSensor(camera, command)) return step;
    const ServerSettingsRecord values = dialog_.CurrentValues();
    const CameraImageSize prepared = camera->PrepareAcquisition(
        command.exposureMs, RectOf(command), command.binX, command.binY, values.frameExposureMs);
    // The preparation may have waited for a stack being written: the camera acquires only for a client that
    // still waits.
    if (client.HasGone()) {
        step.status = RequestStatus::Dropped;
        return step;
    }
    const float* image = prepared == size ? AcquireInMode(dialog_.GetImagingMode(), values) : nullptr;
    if (image) {
        reply.Use(image);
        step.status = RequestStatus::Success;
    }
    return step;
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

void KestrinServer::TVListenThread(ArrivedRequest& request) {
    const RequestStatus status =
        ServeTvRequest(request, ports_.TvRequests(), reply_.data(),
                       [this](const CameraCommand& command, ClientWatch& client, uint8_t* reply) {
                           return AcquireTvFrame(command, client, reply);
                       });
    if (status != RequestStatus::Dropped && request.command.stop != 0 && viewRunning_) {
        tvCamera_->StopView();
        viewRunning_ = false;
    }
}

CameraStep KestrinServer::AcquireTvFrame(const CameraCommand& command, ClientWatch& client, uint8_t* reply) {
    K2CameraBackEnd* camera = CameraOf(tvCamera_, options_.backEnd, log_);
    // Every command is answered with one frame: one the camera cannot serve gets zeros.
    CameraStep step{RequestStatus::Failed, ImageSizeOf(command), std::nullopt};
    if (!camera || !FitsSensor(camera, command)) return step;
    if (client.HasGone()) {
        step.status = RequestStatus::Dropped;
        return step;
    }
    const int processing = dialog_.TvProcessing();
    float* frame = ViewFrame(*camera, command, processing == 0 ? 1 : processing);
    step.size = viewSize_;
    if (frame == nullptr) return step;
    const TvReferencePair references = dialog_.References();
    const auto matches = [this](const std::shared_ptr<const TvReference>& r) {
        return r && r->width == viewSize_.width && r->height == viewSize_.height;
    };
    if (processing == 0 && matches(references.dark) && matches(references.gain)) {
        ApplyDarkGain(frame, references.dark->pixels.data(), references.gain->pixels.data(), viewSize_.width,
                      viewSize_.height);
    }
    display_.ConvertToDisplay(frame, reply, viewSize_.width, viewSize_.height);
    step.status = RequestStatus::Success;
    return step;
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
