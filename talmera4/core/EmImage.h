// The EM camera's current image and the two ways to reach it. An acquisition builds a new image apart
// and swaps it in; a reader holds the image it got (pixels, size and header together) for as long as it
// lives, so no reader sees a half-written or freed image. An editor changes the current image in place
// (a correction, the header's statistics) and waits for the image's readers first. A thread holds at most
// one of them at a time, and none while it waits for another module's run.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "mrc/mrcheader.h"

struct EmImage {
    std::vector<float> pixels;  // nx values per row, ny rows
    int32_t nx = 0;
    int32_t ny = 0;
    MRCHeader header{};
    // The number of the camera acquisition the pixels come from, counted from 1; 0 when they are no camera
    // image (a failed or all-zero reply, or none yet).
    uint64_t acquisition = 0;
    std::shared_mutex access;  // shared by readers, held alone by an editor
};

// The image held for as long as this object lives: shared with other readers (a shared lock, pixels and
// header const), or alone for an edit (a unique lock).
template <class LockType, class PixelType, class HeaderType>
class EmImageHold {
public:
    EmImageHold() = default;
    explicit EmImageHold(std::shared_ptr<EmImage> image) : image_(std::move(image)) {
        if (image_) lock_ = LockType(image_->access);
    }
    // False when there is no current image (no pixels).
    explicit operator bool() const {
        return image_ != nullptr && image_->nx > 0 && image_->ny > 0 &&
               image_->pixels.size() == static_cast<size_t>(image_->nx) * static_cast<size_t>(image_->ny);
    }
    PixelType* Pixels() const { return image_->pixels.data(); }
    int32_t Nx() const { return image_->nx; }
    int32_t Ny() const { return image_->ny; }
    HeaderType& Header() const { return image_->header; }
    uint64_t Acquisition() const { return image_ ? image_->acquisition : 0; }

private:
    std::shared_ptr<EmImage> image_;
    LockType lock_;
};

using EmImageReader = EmImageHold<std::shared_lock<std::shared_mutex>, const float, const MRCHeader>;
using EmImageEditor = EmImageHold<std::unique_lock<std::shared_mutex>, float, MRCHeader>;
