/*
 * Averages the dark and bright exposure sums per pixel, keeps bright minus dark, and gathers the
 * range and mean of both in one pass. Only when that difference clears the five-standard-error
 * test does a second pass replace each difference with diffMean divided by it.
 */
#include "talmera4/core/FlatFieldReferences.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The variance is clamped at zero because the mean square minus the squared mean can round below
// it. Example: diffMean 2, mean square 8 and n 100 give variance 4, standard error 0.2 and
// threshold 1.0, so true.
bool ClearlyBrighter(double diffMean, double diffMeanSquare, size_t n) {
    const double variance = std::max(0.0, diffMeanSquare - diffMean * diffMean);
    return diffMean > 0.0 && diffMean > 5.0 * std::sqrt(variance / static_cast<double>(n));
}

}  // namespace

FlatFieldReferences MakeFlatFieldReferences(std::vector<float> darkSum, int32_t darkCount,
                                            std::vector<float> brightSum, int32_t brightCount) {
    FlatFieldReferences r;
    r.dark = std::move(darkSum);
    r.gain = std::move(brightSum);
    // Only the shorter vector's pixels are used; with none, the raw sums come back and every
    // figure keeps its default.
    const size_t n = std::min(r.dark.size(), r.gain.size());
    if (n == 0) return r;
    const float darkCountF = static_cast<float>(darkCount);
    const float brightCountF = static_cast<float>(brightCount);
    long double darkSumAll = 0, diffSum = 0, diffSquares = 0;
    for (size_t k = 0; k < n; ++k) {
        const float d = r.dark[k] / darkCountF;
        const float b = r.gain[k] / brightCountF;
        const float q = b - d;
        r.dark[k] = d;
        r.gain[k] = q;
        // The first pixel seeds the ranges so the zero defaults never enter them.
        if (k == 0) {
            r.darkMin = r.darkMax = d;
            r.diffMin = r.diffMax = q;
        }
        r.darkMin = std::min(r.darkMin, d);
        r.darkMax = std::max(r.darkMax, d);
        r.diffMin = std::min(r.diffMin, q);
        r.diffMax = std::max(r.diffMax, q);
        darkSumAll += d;
        diffSum += q;
        diffSquares += static_cast<long double>(q) * q;
    }
    r.darkMean = static_cast<double>(darkSumAll / n);
    r.diffMean = static_cast<double>(diffSum / n);
    r.brighter = ClearlyBrighter(r.diffMean, static_cast<double>(diffSquares / n), n);
    if (!r.brighter) return r;
    long double gainSum = 0;
    for (size_t k = 0; k < n; ++k) {
        const float q = r.gain[k];
        if (q == 0.0f) continue;  // a dead pixel keeps gain 0 and stays out of the range
        // Example: diffMean 100 and a pixel difference of 50 give that pixel gain 2.
        const float g = static_cast<float>(r.diffMean / q);
        r.gain[k] = g;
        r.gainMin = std::min(r.gainMin, g);
        r.gainMax = std::max(r.gainMax, g);
        gainSum += g;
    }
    // Dead pixels count as zero in this mean, since n includes them.
    r.gainMean = static_cast<double>(gainSum / n);
    return r;
}
