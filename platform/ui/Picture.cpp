/*
 * Holds the grey picture in one buffer behind its own mutex, and the overlay and click handler
 * behind a second. Each change to the buffer or the overlay ends with Notify after its lock is
 * released, so watchers never run inside either lock. A view calls View, which renders the buffer
 * into an RGB canvas and then applies a copy of the overlay to it.
 */
#include "platform/ui/Picture.h"

#include <cstring>

namespace ui {

Picture::Picture() : buffer_(kBytes, 0) {}

bool Picture::SetImage(const uint8_t* data) {
    // A null source is refused and leaves the buffer and the views untouched.
    if (!data) return false;
    {
        std::lock_guard lock(bufferMutex_);
        std::memcpy(buffer_.data(), data, kBytes);
    }
    Notify();
    return true;
}

void Picture::Fill(uint8_t value) {
    {
        std::lock_guard lock(bufferMutex_);
        std::memset(buffer_.data(), value, kBytes);
    }
    Notify();
}

uint8_t Picture::GetDataPixel(int row, int column) const {
    // Positions outside 0..511 read as 0 (black) and take no lock.
    if (row < 0 || column < 0 || row >= kSize || column >= kSize) return 0;
    std::lock_guard lock(bufferMutex_);
    return buffer_[static_cast<size_t>(row) * kSize + column];
}

Canvas Picture::Render() const {
    Canvas canvas(kSize, kSize);
    uint8_t* out = canvas.Rgb();
    std::lock_guard lock(bufferMutex_);
    for (int y = 0; y < kSize; ++y) {
        // Bottom-up buffer: screen row y shows data row kSize - 1 - y.
        const uint8_t* row = &buffer_[static_cast<size_t>(kSize - 1 - y) * kSize];
        // Each grey byte is repeated into R, G and B.
        for (int x = 0; x < kSize; ++x) {
            *out++ = row[x];
            *out++ = row[x];
            *out++ = row[x];
        }
    }
    return canvas;
}

Canvas Picture::View() const {
    Canvas canvas = Render();
    std::function<void(Canvas&)> overlay;
    {
        std::lock_guard lock(handlerMutex_);
        // The overlay is copied under the lock and run outside it, so drawing does not hold up
        // SetOverlay or Click on other threads.
        overlay = overlay_;
    }
    if (overlay) overlay(canvas);
    return canvas;
}

void Picture::SetOverlay(std::function<void(Canvas&)> overlay) {
    {
        std::lock_guard lock(handlerMutex_);
        overlay_ = std::move(overlay);
    }
    Notify();
}

void Picture::Click(MouseButton button, int x, int y) {
    std::function<void(MouseButton, int, int)> handler;
    {
        std::lock_guard lock(handlerMutex_);
        // The handler runs without handlerMutex_ held, so it may itself call OnClick or
        // SetOverlay.
        handler = clickHandler_;
    }
    if (handler) handler(button, x, y);
}

void Picture::OnClick(std::function<void(MouseButton, int, int)> handler) {
    std::lock_guard lock(handlerMutex_);
    clickHandler_ = std::move(handler);
}

}  // namespace ui
