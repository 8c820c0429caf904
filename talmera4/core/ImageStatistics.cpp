/*
 * Scans the pixels once for the extremes and an extended-precision sum, then divides by the count
 * for the mean; null input also returns the defaults.
 */
#include "talmera4/core/ImageStatistics.h"

ImageStatistics MeasureImage(const float* image, size_t count) {
    ImageStatistics statistics;
    if (image == nullptr || count == 0) return statistics;
    long double sum = 0.0L;
    for (size_t k = 0; k < count; ++k) {
        const float v = image[k];
        if (v < statistics.minimum) statistics.minimum = v;
        if (v > statistics.maximum) statistics.maximum = v;
        sum += v;
    }
    statistics.mean = static_cast<double>(sum / static_cast<long double>(count));
    return statistics;
}
