/*
 * Computes basic statistics over float arrays: extremes, mean, standard deviation, and a display
 * range trimmed by a 400-bin histogram. Sums are kept in double to limit rounding over long
 * arrays.
 */
#include <cmath>

#include "mrc/func.h"

CPLX cXc(CPLX a, CPLX b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

void CPLXAdd(CPLX* a, CPLX* b, int n) {
    for (int i = 0; i < n; ++i) {
        a[i].re += b[i].re;
        a[i].im += b[i].im;
    }
}

void MinMaxMean(float* v, std::size_t n, float& min, float& max, float& mean) {
    if (!v || n == 0) return;
    // min and max start at plus or minus 1e20 instead of the first value.
    min = 1e20f;
    max = -1e20f;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (v[i] < min) min = v[i];
        if (v[i] > max) max = v[i];
        sum += v[i];
    }
    mean = static_cast<float>(sum / static_cast<double>(n));
}

// The caller seeds min and max. mean grows by this batch's mean, so equal-size batches need the
// total divided by the number of calls.
void MinMaxMean(float* v, int n, float& min, float& max, double& mean) {
    if (!v || n <= 0) return;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        if (v[i] < min) min = v[i];
        if (v[i] > max) max = v[i];
        sum += v[i];
    }
    mean += sum / n;
}

float STD(float* v, std::size_t n, float mean) {
    if (!v || n == 0) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += (v[i] - static_cast<double>(mean)) * (v[i] - static_cast<double>(mean));
    // Population deviation: divides by n, not n - 1.
    return static_cast<float>(std::sqrt(sum / static_cast<double>(n)));
}

void histMinMax(float* v, int n, float& lo, float& hi, float fraction) {
    constexpr int kBins = 400;
    float min = 1e20f;
    float max = -1e20f;
    for (int i = 0; i < n; ++i) {
        if (v[i] < min) min = v[i];
        if (v[i] > max) max = v[i];
    }
    lo = min;
    hi = max;
    if (max <= min) return;
    // 400 bins of width w span min..max.
    float w = (max - min) / kBins;
    int hist[kBins] = {};
    for (int i = 0; i < n; ++i) {
        float t = (v[i] - min) / w;
        // The maximum, whose t is 400, goes into the last bin.
        int bin = t >= kBins - 1 ? kBins - 1 : (t > 0 ? static_cast<int>(t) : 0);
        ++hist[bin];
    }
    // For example, n = 10000 at fraction 0.005 gives cut 50: lo is the lower edge of the first bin
    // where the running count passes 50.
    int cut = static_cast<int>(n * fraction);
    int count = 0;
    for (int j = 0; j < kBins; ++j) {
        count += hist[j];
        if (count > cut) {
            lo = min + j * w;
            break;
        }
    }
    count = 0;
    for (int k = kBins - 1; k >= 1; --k) {
        count += hist[k];
        if (count > cut) {
            // hi is the upper edge of bin k, which is max less the widths of the bins above it.
            hi = max - (kBins - 1 - k) * w;
            break;
        }
    }
}
