#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/Observable.h"

namespace ui {

// A square 8-bit grey picture of any side shown centred in a square area of a window, clipped to it:
// its top-left pixel lands at area / 2 - side / 2 (integer division) in both directions.
class Thumbnail : public Observable {
public:
    explicit Thumbnail(int areaSide) : areaSide_(areaSide) {}

    // side x side bytes, row by row from the top; side 0 shows nothing.
    void Show(int side, std::vector<uint8_t> pixels);
    int GetSide() const;
    std::vector<uint8_t> GetPixels() const;
    int AreaSide() const { return areaSide_; }

    // The area as the screen shows it, background where the picture does not reach.
    Canvas Render(Colour background) const;

private:
    const int areaSide_;
    mutable std::mutex mutex_;
    int side_ = 0;
    std::vector<uint8_t> pixels_;
};

}  // namespace ui
