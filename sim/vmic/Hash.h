#pragma once

#include <cmath>
#include <cstdint>

// Deterministic noise as a function of position, so that whatever is drawn stays fixed to the specimen or
// to the sensor whatever the view.
namespace vmic {

inline uint64_t mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

inline uint64_t hashAt(uint64_t seed, int64_t a, int64_t b) {
    return mix64(seed ^ mix64(static_cast<uint64_t>(a) * 0x9e3779b97f4a7c15ULL ^
                              mix64(static_cast<uint64_t>(b) + 0x632be59bd9b4e019ULL)));
}

// Uniform in [0, 1).
inline double unitOf(uint64_t hash) {
    return static_cast<double>(hash >> 11) * 0x1.0p-53;
}

// Roughly Gaussian with zero mean and unit variance (sum of two uniforms, scaled).
inline float symmetricOf(uint64_t hash) {
    const float a = static_cast<float>(hash & 0xffffffffu) * 0x1.0p-32f;
    const float b = static_cast<float>(hash >> 32) * 0x1.0p-32f;
    return (a + b - 1.0f) * 2.449490f;
}

// White noise: the value of the nearest lattice node, so that any sampling at one node per pixel or coarser
// keeps the values independent; x and y in lattice units.
inline float whiteNoise(uint64_t seed, double x, double y) {
    return symmetricOf(hashAt(seed, std::llround(x), std::llround(y)));
}

// Value noise: lattice values symmetricOf(hash) blended with a smooth fade, so that the lattice leaves no
// sharp harmonics in the spectrum; x and y in lattice units.
inline float valueNoise(uint64_t seed, double x, double y) {
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
    auto fade = [](double t) { return static_cast<float>(t * t * t * (t * (t * 6.0 - 15.0) + 10.0)); };
    const float tx = fade(x - fx), ty = fade(y - fy);
    const float v00 = symmetricOf(hashAt(seed, ix, iy)), v10 = symmetricOf(hashAt(seed, ix + 1, iy));
    const float v01 = symmetricOf(hashAt(seed, ix, iy + 1)), v11 = symmetricOf(hashAt(seed, ix + 1, iy + 1));
    const float top = v00 + (v10 - v00) * tx, bottom = v01 + (v11 - v01) * tx;
    return top + (bottom - top) * ty;
}

}  // namespace vmic
