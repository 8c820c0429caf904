// Tells a hole from carbon in a TV frame: a hole is a disc of the calibrated size, brighter than the carbon
// around it.
#pragma once

#include <cstdint>

#include "talmera4/core/ImageHelpers.h"

// Whether the 512 x 512 frame shows a hole of the radius (TV pixels) centred at offset from the frame's
// centre (x to the right, y towards lower rows): the mean of the disc within 0.7 radius lies clearly above
// the mean of the ring from 1.3 to 1.7 radii. Carbon has no such step, nor has a hole much larger than
// calibrated, whose ring is bright too, or a site whose nearest hole lies beside the disc.
bool ShowsHole(const uint8_t* frame, PixelShift offset, int32_t radius);
