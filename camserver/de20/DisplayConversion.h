#pragma once

#include <cstdint>
#include <utility>

// The TV reply of the DE-20: a float live frame averaged down to 512 x 512 and stretched to 8 bits between
// the 2 % and 98 % points of its histogram.

inline constexpr int kDisplaySide = 512;
inline constexpr int kDisplayPixels = kDisplaySide * kDisplaySide;

// Averages the width x height frame into 512 x 512 blocks, per axis, and stretches the result into out's
// 262144 bytes; limits apply only when highLimit > lowLimit. A side that is a whole multiple of 512 gives
// square blocks; any other side gives blocks of the pixels that fall into each output pixel (a side below
// 512 repeats pixels), so every frame is read in bounds. False, with out all zeros, for an empty frame.
bool BinToDisplay(const float* frame, int width, int height, uint8_t* out, float lowLimit, float highLimit);

// The display limits of 262144 values: the 2 % and 98 % points, on a histogram of half-unit bins.
std::pair<float, float> PercentileRange(const float* values);
