#pragma once

#include <cstddef>

// Minimum, maximum and mean of an image as the modules report them: the minimum starts at 1e20 and the
// maximum at -1e20, each replaced only by a value strictly beyond it, and the sum is kept in extended
// precision. An empty image gives the start values and a mean of 0.
struct ImageStatistics {
    float minimum = 1e20f;
    float maximum = -1e20f;
    double mean = 0.0;
};

ImageStatistics MeasureImage(const float* image, size_t count);
