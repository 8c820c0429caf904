/*
 * Turns a square float spectrum into 8-bit grey levels in two passes: one finds the minimum and
 * maximum, the other rounds each value times 256 / range.
 */
#include "ctfserver/SpectrumThumbnail.h"

#include <cmath>

std::optional<std::vector<uint8_t>> SpectrumThumbnail(const float* spectrum, int side) {
    if (side <= 0) return std::nullopt;
    const size_t count = static_cast<size_t>(side) * static_cast<size_t>(side);
    // side > 0 guarantees that spectrum[0] exists. A NaN there makes min and max NaN, so the range
    // test below fails; later NaNs fail both comparisons and are skipped.
    float min = spectrum[0], max = spectrum[0];
    for (size_t i = 0; i < count; ++i) {
        if (spectrum[i] < min) min = spectrum[i];
        if (spectrum[i] > max) max = spectrum[i];
    }
    const double range = static_cast<double>(max) - static_cast<double>(min);
    if (!(range != 0.0) || !std::isfinite(range)) return std::nullopt;
    // The scale is 256 rather than 255, so the maximum rounds to 256 and is clamped to 255, while
    // the other levels are spaced by range / 256.
    const double scale = 256.0 / range;
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        // Values outside 0..255 (the maximum gives 256, a NaN pixel gives nothing sensible) become 255.
        const double v = std::trunc((spectrum[i] - min) * scale + 0.5);
        bytes[i] = v >= 0.0 && v <= 255.0 ? static_cast<uint8_t>(v) : 255;
    }
    return bytes;
}
