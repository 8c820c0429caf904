/*
 * Works in place on half-plane spectra whose rows hold x frequencies 0..width/2. Rows past the
 * middle stand for negative row frequencies, which rowFrequency maps back. This lets the mask
 * radius and the phase ramp use signed frequencies.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include "mrc/func.h"

namespace {

// Frequency of spectrum row r in a transform of n rows.
int rowFrequency(int r, int n) {
    // For example, n = 8 maps rows 0..3 to 0..3 and rows 4..7 to -4..-1.
    return r < n / 2 ? r : r - n;
}

}  // namespace

void cosmask2d(std::complex<float>* spec, int n) {
    if (n < 2) return;
    const int h = n / 2;
    for (int r = 0; r < n; ++r) {
        int k = rowFrequency(r, n);
        for (int j = 0; j <= h; ++j) {
            // rho is the radius rounded to the nearest integer. The weight falls from 1 at rho 0
            // to 0.5 at h/2, and values at rho h or beyond are zeroed.
            int rho = static_cast<int>(std::sqrt(static_cast<float>(k * k + j * j)) + 0.5f);
            std::complex<float>& v = spec[std::int64_t{r} * (h + 1) + j];
            v = rho < h ? v * (0.5f * std::cos(rho * static_cast<float>(M_PI) / h) + 0.5f) : 0.0f;
        }
    }
}

void shift2d_phase(float* spec, DIM d, float sx, float sy) {
    if (d.x <= 0 || d.y <= 0) return;
    constexpr float kTwoPi = 6.2831852f;
    const int width = d.x / 2 + 1;
    // Reads the float buffer as interleaved real and imaginary pairs, width pairs per row.
    auto* values = reinterpret_cast<std::complex<float>*>(spec);
    for (int r = 0; r < d.y; ++r) {
        // Each value is multiplied by e^(i phi), with phi = 2 pi (k sy / d.y + j sx / d.x).
        float rowPhase = rowFrequency(r, d.y) * kTwoPi * sy / d.y;
        for (int j = 0; j < width; ++j) {
            float phi = rowPhase + j * kTwoPi * sx / d.x;
            values[std::int64_t{r} * width + j] *= std::complex<float>(std::cos(phi), std::sin(phi));
        }
    }
}

void rmNoiseCC(float* maps, int size, int count, int r) {
    const int m = 2 * r - 1;
    // The box is m = 2r - 1 wide and starts at s = size/2 - r + 1, so it is centred on pixel
    // size/2. For example, size 64 and r 3 cover pixels 30..34.
    const int s = size / 2 - r + 1;
    if (!maps || count < 1 || r < 1 || s < 0 || s + m > size) return;
    const std::int64_t mapSize = std::int64_t{size} * size;
    std::vector<float> average(std::int64_t{m} * m, 0.0f);
    for (int c = 0; c < count; ++c)
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x)
                average[y * m + x] += maps[c * mapSize + (s + y) * size + s + x] / count;
    for (int c = 0; c < count; ++c)
        for (int y = 0; y < m; ++y)
            for (int x = 0; x < m; ++x) maps[c * mapSize + (s + y) * size + s + x] -= average[y * m + x];
}
