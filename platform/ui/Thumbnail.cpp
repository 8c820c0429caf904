/*
 * Stores a square grey picture and draws it centred into a new canvas of the fixed area size.
 */
#include "platform/ui/Thumbnail.h"

namespace ui {

void Thumbnail::Show(int side, std::vector<uint8_t> pixels) {
    {
        std::lock_guard lock(mutex_);
        // The size is computed in size_t so that side * side cannot overflow int. A mismatch, such
        // as 8 bytes for side 3 or a side of 0 or less, clears the picture, and the notice goes
        // out in either case.
        const bool whole = side > 0 && pixels.size() == static_cast<size_t>(side) * static_cast<size_t>(side);
        side_ = whole ? side : 0;
        pixels_ = whole ? std::move(pixels) : std::vector<uint8_t>();
    }
    Notify();
}

int Thumbnail::GetSide() const {
    std::lock_guard lock(mutex_);
    return side_;
}

std::vector<uint8_t> Thumbnail::GetPixels() const {
    std::lock_guard lock(mutex_);
    return pixels_;
}

Canvas Thumbnail::Render(Colour background) const {
    Canvas canvas(areaSide_, areaSide_);
    // The background fill runs before the lock because it touches only the new canvas.
    for (int y = 0; y < areaSide_; ++y) {
        for (int x = 0; x < areaSide_; ++x) canvas.SetPixel(x, y, background);
    }
    std::lock_guard lock(mutex_);
    // Example: area 64 and side 20 give offset 32 - 10 = 22, so the picture covers 22 to 41; area
    // 64 and side 7 give 32 - 3 = 29.
    const int offset = areaSide_ / 2 - side_ / 2;
    for (int i = 0; i < side_; ++i) {
        for (int j = 0; j < side_; ++j) {
            // Row i of the bytes goes to canvas row offset + i, and each byte is drawn as a grey
            // with equal red, green and blue.
            const uint8_t v = pixels_[static_cast<size_t>(i) * side_ + j];
            canvas.SetPixel(offset + j, offset + i, Rgb(v, v, v));
        }
    }
    return canvas;
}

}  // namespace ui
