#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/ui/Colour.h"

namespace ui {

struct Pen {
    Colour colour = 0;
    int width = 1;
};

// An RGB picture as the screen shows it (row 0 at the top), on which overlays are drawn.
// Drawing outside the canvas is clipped.
class Canvas {
public:
    Canvas(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    Colour GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Colour colour);
    // Red, green, blue bytes per pixel, rows from the top.
    const uint8_t* Rgb() const { return rgb_.data(); }
    uint8_t* Rgb() { return rgb_.data(); }

    // A hollow ellipse inside the box (left, top)-(right, bottom), right and bottom exclusive.
    void Ellipse(int left, int top, int right, int bottom, Pen pen);
    // Text with its top-left corner at (x, y), in a 5 x 7 font (digits, capitals, + - . ( ) and
    // blank; any other character shows as a box), transparent background.
    void Text(int x, int y, std::string_view text, Colour colour);

private:
    void Dot(int x, int y, Pen pen);
    int width_, height_;
    std::vector<uint8_t> rgb_;
};

}  // namespace ui
