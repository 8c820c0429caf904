// The running background that the rotational average of a power spectrum takes off each ring. The CTF fit
// takes the same background off its model, so that both sides of the correlation are filtered alike.
#pragma once

#include <algorithm>
#include <cstdint>

// Rings below a ring that its background window takes in; the rings above are the caller's reach.
inline constexpr int32_t kBackgroundRingsBelow = 6;

// The mean of values[max(0, ring - 6)] to values[min(rings - 1, ring + reach)], summed in single precision.
inline float RingBackground(const float* values, int32_t ring, int32_t rings, int32_t reach) {
    const int32_t from = std::max(0, ring - kBackgroundRingsBelow);
    const int32_t to = std::min(rings - 1, ring + reach);
    float sum = 0.0f;
    for (int32_t i = from; i <= to; ++i) sum += values[i];
    return sum / static_cast<float>(to - from + 1);
}
