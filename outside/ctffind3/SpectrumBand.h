#pragma once

#include <cstdint>
#include <vector>

// One spectrum pixel inside the fitted band: its spatial frequency and the direction of its wave vector.
struct BandPixel {
    float g;     // 1/A
    float cos2;  // cos(2 phi), phi measured from the x axis towards increasing rows
    float sin2;
};

// The averaged power spectrum made ready for fitting: the amplitude with its smooth radial background taken
// off and each ring scaled to unit spread.
struct PreparedSpectrum {
    std::vector<float> profile;                    // box / 2 + 1 ring means, for the radial search
    std::vector<BandPixel> pixels;                 // band pixels of the half plane, off both axes
    std::vector<double> data;                      // per band pixel, orthogonal to every smoothBasis vector
    std::vector<std::vector<double>> smoothBasis;  // orthonormal low-order polynomials of the radius
};

// power: box rows of box / 2 + 1 values (TileSpectrum layout). The band is firstRing <= radius < endRing.
PreparedSpectrum PrepareSpectrum(const std::vector<double>& power, int32_t box, float frequencyStep,
                                 int32_t firstRing, int32_t endRing);
