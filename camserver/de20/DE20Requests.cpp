/*
 * Performs one request's camera work inside a transaction the caller holds. AcquireEmImage
 * prepares the camera for the command and grabs into either the camera's buffer or the caller's.
 * TVAcquisition caches its last command bytes, TV camera and camera generation, and prepares again
 * only when one of them differs. Otherwise it grabs and bins the frame into the display reply.
 */
#include "camserver/de20/DE20Requests.h"

#include <algorithm>

#include "camserver/de20/DisplayConversion.h"

namespace {

constexpr int kLiveFramesPerSecond = 25;

}  // namespace

DE20Answer AcquireEmImage(DE20Camera& camera, const DE20Camera::Transaction& t, const CameraCommand& command,
                          const EmRequestSettings& settings, const EmImageTarget& target) {
    DE20Answer answer;
    answer.size =
        camera.PrepareAcquisition(t, settings.cameraIndex, command.exposureMs, settings.framesPerSecond,
                                  command.binX, command.binY, false, settings.saveMovie, settings.correction,
                                  command.left, command.top, command.right, command.bottom);
    // On a failed preparation the answer carries its failure codes and a null image.
    if (!answer.size.ok()) return answer;
    if (target.pixels == nullptr) {
        answer.image = camera.GrabImage(t);
        return answer;
    }
    // The caller's buffer holds the command's size: an image of another could not go there.
    const CameraImageSize size = ImageSizeOf(command);
    // A size mismatch leaves the image null while answer.size still reports the prepared size.
    if (answer.size.width == size.width && answer.size.height == size.height &&
        camera.GrabImageInto(t, target.pixels, target.ready)) {
        answer.image = target.pixels;
    }
    return answer;
}

DE20Answer TVAcquisition::Acquire(DE20Camera& camera, const DE20Camera::Transaction& t,
                                  const CameraCommand& command, int32_t tvCameraIndex, int32_t tvCorrection,
                                  uint8_t* reply) {
    // The whole command counts, stop byte included; its reserved bytes are always zero.
    const CameraCommandBytes bytes = EncodeCameraCommand(command);
    // Comparing the encoded bytes means any field change re-prepares. A failed preparation is kept
    // too, so the same command then gets zeros without a new attempt until the generation or
    // command changes.
    if (bytes != command_ || tvCameraIndex != cameraIndex_ || camera.Generation(t) != generation_) {
        size_ = camera.PrepareAcquisition(t, tvCameraIndex, command.exposureMs, kLiveFramesPerSecond,
                                          command.binX, command.binY, true, false, tvCorrection, command.left,
                                          command.top, command.right, command.bottom);
        command_ = bytes;
        cameraIndex_ = tvCameraIndex;
        generation_ = camera.Generation(t);
    }
    DE20Answer answer{size_, size_.ok() ? camera.GrabImage(t) : nullptr};
    if (answer.image == nullptr ||
        !BinToDisplay(answer.image, size_.width, size_.height, reply, 1.0f, -1.0f)) {
        std::fill(reply, reply + kDisplayPixels, uint8_t{0});
    }
    return answer;
}
