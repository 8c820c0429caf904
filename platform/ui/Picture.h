#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/Observable.h"

namespace ui {

enum class MouseButton { Left, Right };

// A 512 x 512 8-bit grey picture window. The buffer is kept bottom-up, as a Windows
// device-independent bitmap of positive height: data row r is screen row 511 - r, so the first
// 512 bytes passed to SetImage are the bottom line on the screen. Overlays are drawn on a view
// copy only; the buffer keeps the picture as it was given.
class Picture : public Observable {
public:
    static constexpr int kSize = 512;
    static constexpr int kBytes = kSize * kSize;

    Picture();
    // Copies kBytes bytes into the buffer (from any thread) and asks the views to repaint.
    bool SetImage(const uint8_t* data);
    void Fill(uint8_t value);
    // One pixel of the buffer by data row (0 = bottom screen row) and column.
    uint8_t GetDataPixel(int row, int column) const;

    // The buffer as the screen shows it, grey in RGB, without overlays.
    Canvas Render() const;
    // The screen copy with the overlay drawn on it, as a view paints it.
    Canvas View() const;
    void SetOverlay(std::function<void(Canvas&)> overlay);

    // A mouse click at client pixel (x, y), y from the top; goes to the click handler.
    void Click(MouseButton button, int x, int y);
    void OnClick(std::function<void(MouseButton, int x, int y)> handler);

    // Asks the views to repaint, as invalidating the window does.
    void Invalidate() { Notify(); }

private:
    mutable std::mutex bufferMutex_;
    std::vector<uint8_t> buffer_;
    mutable std::mutex handlerMutex_;
    std::function<void(Canvas&)> overlay_;
    std::function<void(MouseButton, int, int)> clickHandler_;
};

}  // namespace ui
