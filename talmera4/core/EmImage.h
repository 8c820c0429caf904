// The EM camera's current image and the two ways to reach it. An acquisition builds a new image apart
// and swaps it in; a reader holds the image it got (pixels, size and header together) for as long as it
// lives, so no reader sees a half-written or freed image. An editor changes the current image in place
// (a correction, the header's statistics) and waits for the image's readers first.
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
    std::shared_mutex access;  // shared by readers, held alone by an editor
};

inline bool HasPixels(const EmImage* image) {
    return image != nullptr && image->nx > 0 && image->ny > 0 &&
           image->pixels.size() == static_cast<size_t>(image->nx) * static_cast<size_t>(image->ny);
}

class EmImageReader {
public:
    EmImageReader() = default;
    explicit EmImageReader(std::shared_ptr<EmImage> image) : image_(std::move(image)) {
        if (image_) lock_ = std::shared_lock(image_->access);
    }
    // False when there is no current image (no pixels).
    explicit operator bool() const { return HasPixels(image_.get()); }
    const float* Pixels() const { return image_->pixels.data(); }
    int32_t Nx() const { return image_->nx; }
    int32_t Ny() const { return image_->ny; }
    const MRCHeader& Header() const { return image_->header; }

private:
    std::shared_ptr<EmImage> image_;
    std::shared_lock<std::shared_mutex> lock_;
};

class EmImageEditor {
public:
    EmImageEditor() = default;
    explicit EmImageEditor(std::shared_ptr<EmImage> image) : image_(std::move(image)) {
        if (image_) lock_ = std::unique_lock(image_->access);
    }
    explicit operator bool() const { return HasPixels(image_.get()); }
    float* Pixels() const { return image_->pixels.data(); }
    int32_t Nx() const { return image_->nx; }
    int32_t Ny() const { return image_->ny; }
    MRCHeader& Header() const { return image_->header; }

private:
    std::shared_ptr<EmImage> image_;
    std::unique_lock<std::shared_mutex> lock_;
};
