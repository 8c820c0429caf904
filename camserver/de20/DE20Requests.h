#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "camserver/de20/DE20Camera.h"
#include "protocol/CameraCommand.h"

// The camera work of one EM or TV request of the DE-20 server, inside one camera transaction.

// The image a request got: the preparation's size or failure codes, and the image, which stays valid while
// the transaction is held; null when the preparation or the grab failed.
struct DE20Answer {
    PreparedSize size;
    const float* image = nullptr;
};

// The dialog's fields an EM request reads.
struct EmRequestSettings {
    int32_t cameraIndex = 0;
    int32_t framesPerSecond = 25;
    bool saveMovie = false;
    int32_t correction = 2;
};

// Where an EM request's image goes: the camera's own buffer, or, with pixels, the caller's buffer of the
// command's size, with `ready` told of the pixels that are final as they arrive (DE20Camera::GrabImageInto).
struct EmImageTarget {
    float* pixels = nullptr;
    std::function<void(size_t pixels)> ready;
};

// Prepares the EM camera for the command's region and grabs one image into the target.
DE20Answer AcquireEmImage(DE20Camera& camera, const DE20Camera::Transaction& t, const CameraCommand& command,
                          const EmRequestSettings& settings, const EmImageTarget& target = {});

// What the TV listen thread keeps between requests: it prepares the camera again only for another command,
// stop byte or TV camera, or when another path prepared the camera since its own last preparation, and
// otherwise only grabs.
class TVAcquisition {
public:
    // One live frame for the command into the 262144-byte reply: the converted frame, or zeros when there
    // is no image.
    DE20Answer Acquire(DE20Camera& camera, const DE20Camera::Transaction& t, const CameraCommand& command,
                       int32_t tvCameraIndex, int32_t tvCorrection, uint8_t* reply);

private:
    CameraCommandBytes command_{};
    int32_t cameraIndex_ = -1;
    uint64_t generation_ = 0;
    PreparedSize size_;
};
