#include "camserver/de20/KestrinDE20Server.h"

#include <algorithm>
#include <new>

#include "camserver/common/EmReplySender.h"
#include "camserver/common/RequestRow.h"
#include "protocol/CameraReply.h"

KestrinDE20Server::KestrinDE20Server(ServerLog& log, DE20Camera& camera,
                                     std::function<DE20SettingsRecord()> values,
                                     KestrinDE20ServerOptions options)
    : log_(log),
      camera_(camera),
      values_(std::move(values)),
      options_(std::move(options)),
      ports_(log, options_, false) {}

void KestrinDE20Server::Start(win::CriticalSection& startupLock) {
    ports_.Start(
        startupLock, [this](ArrivedRequest& request) { ImageListenThread(request); },
        [this](ArrivedRequest& request) { TVListenThread(request); });
}

void KestrinDE20Server::Close(const std::function<void()>& saveSettings) {
    ports_.Close(nullptr, std::chrono::milliseconds(0), saveSettings);
}

void KestrinDE20Server::ImageListenThread(ArrivedRequest& request) {
    ServeEmRequest(request, ports_.EmRequests(), emImage_,
                   [this](const CameraCommand& command, ClientWatch& client, EmReply& reply) {
                       return AcquireImage(command, client, reply);
                   });
}

CameraStep KestrinDE20Server::AcquireImage(const CameraCommand& command, ClientWatch& client,
                                           EmReply& reply) {
    CameraStep step{RequestStatus::Failed, ImageSizeOf(command), std::nullopt};
    const DE20SettingsRecord values = values_();
    // The buffer is the command's size, which only the camera's sensor bounds: its pages are touched only by
    // an image the camera accepted or by the zero reply of a size within the sensor. It is had before the
    // camera is taken.
    float* image = reply.Buffer();
    if (image == nullptr) return step;
    auto t = camera_.Begin();
    // The camera may have been busy for long: it is asked only for a client that still waits.
    if (client.HasGone()) {
        step.status = RequestStatus::Dropped;
        return step;
    }
    // Each chunk leaves as soon as its counts have arrived from the DE server and been widened, while the
    // rest of the image is still coming; the sender's thread waits for the client, the camera never does.
    const DE20Answer answer = AcquireEmImage(
        camera_, t, command,
        {values.emCameraIndex, values.framesPerSecond, values.saveMovie != 0, values.emCorrection},
        {image, [&reply](size_t ready) { reply.Ready(ready); }});
    step.size = {answer.size.width, answer.size.height};
    const PreparedSize sensor = camera_.SensorSize(t);
    if (sensor.ok()) step.sensor = CameraImageSize{sensor.width, sensor.height};
    if (answer.image != nullptr) step.status = RequestStatus::Success;
    return step;
}

void KestrinDE20Server::TVListenThread(ArrivedRequest& request) {
    ServeTvRequest(request, ports_.TvRequests(), reply_.data(),
                   [this](const CameraCommand& command, ClientWatch& client, uint8_t* reply) {
                       return AcquireTvFrame(command, client, reply);
                   });
}

CameraStep KestrinDE20Server::AcquireTvFrame(const CameraCommand& command, ClientWatch& client,
                                             uint8_t* reply) {
    // Every command is answered with one frame: a region the camera cannot read gives zeros.
    CameraStep step{RequestStatus::Failed, ImageSizeOf(command), std::nullopt};
    const DE20SettingsRecord values = values_();
    auto t = camera_.Begin();
    if (client.HasGone()) {
        step.status = RequestStatus::Dropped;
        return step;
    }
    const DE20Answer answer =
        tvAcquisition_.Acquire(camera_, t, command, values.tvCameraIndex, values.tvCorrection, reply);
    step.size = {answer.size.width, answer.size.height};
    if (answer.image != nullptr) step.status = RequestStatus::Success;
    return step;
}
