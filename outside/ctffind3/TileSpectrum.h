#pragma once

#include <cstdint>
#include <vector>

// Mean power of the square tiles of an image, each tile box x box pixels, half a tile apart, its own mean
// removed and its edges tapered (the power keeps its size). Layout: box rows of box / 2 + 1 values (FFTW's
// half plane); row r is vertical frequency r for r <= box / 2, r - box above. Non-finite pixels count as the
// tile mean. Needs box <= nx, ny.
std::vector<double> AverageTilePower(const float* image, int32_t nx, int32_t ny, int32_t box);

// The log power as box x box floats, zero frequency at (box / 2, box / 2); all zeros for a zero spectrum.
void CentredLogSpectrum(const std::vector<double>& power, int32_t box, float* out);
