/*
 * Turns float images and FFT spectra into 8-bit display pictures and measures shifts between
 * images by FFT cross-correlation. HistogramDisplayRange sets the display contrast by finding the
 * well-filled unit-bin histogram range around the most common value, and BinFloatToDisplay applies
 * it to its binned image. A shift is measured in three steps: CopyTVBox or CopyFloatBox fill the
 * padded layout, CrossCorrelate leaves the correlation centred in a, and FindPeak reads the lag
 * from the centre. The other functions bin, mask, ring-average power spectra, flip rows and copy
 * property text.
 */
#include "talmera4/core/ImageHelpers.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ctf/RingBackground.h"
#include "platform/ui/Utf8Text.h"
#include "talmera4/core/FftwDoublePlan.h"

namespace {

// Bins of width 1 from a base, so the histogram spans 32767 grey levels; HistogramDisplayRange
// puts its base 16384 below the mean so the mean falls near the middle.
constexpr int kHistogramBins = 32767;

// The padded layout and the half-size quadrant swaps need an even side of at least 2; the shift
// and radial functions do nothing for other sizes.
bool IsEvenSide(int32_t n) {
    return n >= 2 && n % 2 == 0;
}

// Counts the window's pixels into unit-width bins relative to base; values outside the bins are skipped.
void CountWindow(const float* image, int32_t width, int x0, int x1, int y0, int y1, float base,
                 std::vector<int32_t>& counts) {
    std::fill(counts.begin(), counts.end(), 0);
    for (int y = y0; y < y1; ++y) {
        const float* row = image + static_cast<size_t>(y) * width;
        for (int x = x0; x < x1; ++x) {
            const float v = row[x] - base;
            // Truncation toward zero puts values in (-1, 1) into bin 0; a pixel 37.8 above base
            // counts in bin 37.
            if (v > -1.0f && v < static_cast<float>(kHistogramBins)) ++counts[static_cast<int>(v)];
        }
    }
}

}  // namespace

uint8_t ToDisplayPixel(double value) {
    // The negated comparison is what sends NaN to 0, since every comparison with NaN is false.
    if (!(value > 0.0)) return 0;
    if (value >= 255.0) return 255;
    return static_cast<uint8_t>(value);
}

// Works only on the pixels inside the border margin: first their mean, then the run of well-filled
// histogram bins around the most common value. Example: width 100 and borderFraction 0.1 use
// columns 10 to 89.
void HistogramDisplayRange(const float* image, int32_t width, int32_t height, float borderFraction,
                           float& low, float& high, float& mean) {
    low = high = mean = 0.0f;
    // All three outputs stay 0 when the input is unusable or the window is empty.
    if (image == nullptr || width <= 0 || height <= 0 || !std::isfinite(borderFraction)) return;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const int x0 = std::max(0, static_cast<int>(w * borderFraction));
    const int x1 = std::min(width, static_cast<int>(w - w * borderFraction));
    const int y0 = std::max(0, static_cast<int>(h * borderFraction));
    const int y1 = std::min(height, static_cast<int>(h - h * borderFraction));
    if (x1 <= x0 || y1 <= y0) return;

    float sum = 0.0f;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += image[static_cast<size_t>(y) * width + x];
    mean = sum / static_cast<float>((x1 - x0) * (y1 - y0));

    std::vector<int32_t> counts(kHistogramBins);
    // For mean 20000 the base is 3616, so the bins cover about mean ± 16384. Images with a mean up
    // to 16384 start at 0, and their values at or below -1 are not counted.
    const float base = mean > 16384.0f ? mean - 16384.0f : 0.0f;
    CountWindow(image, width, x0, x1, y0, y1, base, counts);

    // Ties keep the lower bin, because only a strictly larger count moves the peak.
    int peak = 0;
    for (int i = 1; i < kHistogramBins; ++i)
        if (counts[i] > counts[peak]) peak = i;
    // lo and hi walk outward from the peak until a bin holds 5 or fewer pixels, and that bin
    // becomes the limit; lo may end at -1. Example: counts 3, 9, 40, 12, 2 in bins 10 to 14 give
    // lo 10 and hi 14.
    int lo = peak;
    while (lo >= 0 && counts[lo] > 5) --lo;
    int hi = peak;
    while (hi < kHistogramBins && counts[hi] > 5) ++hi;
    low = static_cast<float>(lo) + base;
    high = static_cast<float>(hi) + base;
}

// Expects a forward-transformed 512 x 512 image in the padded layout. It overwrites the real slots
// with magnitudes and writes a log-scaled picture with zero frequency at (256, 256).
void SpectrumToDisplay(double* transform, uint8_t* out, double backgroundPercent, double scaling) {
    constexpr int n = kDisplaySide;
    constexpr int half = n / 2;
    if (transform == nullptr || out == nullptr || !(scaling > 0.0) || !std::isfinite(scaling)) return;
    const size_t stride = PaddedStride(n);
    // Zeroing the real part of the zero-frequency term keeps the image mean out of the display.
    transform[0] = 0.0;

    double max = -1e9;
    for (int j = 0; j < n; ++j) {
        double* row = transform + j * stride;
        for (int c = 0; c <= half; ++c) {
            const double re = row[2 * c], im = row[2 * c + 1];
            row[2 * c] = std::sqrt(re * re + im * im);
            // Rows 0-9, columns 0-4 next to the origin are left out of the maximum so they do not
            // set the top of the scale.
            const bool lowFrequencyCorner = j < 10 && c < 5;
            if (!lowFrequencyCorner && row[2 * c] > max) max = row[2 * c];
        }
    }
    // NaN or negative percents become 0 and percents of 100 or more become 99, so range stays
    // positive for a positive maximum.
    double percent = backgroundPercent;
    if (!(percent >= 0.0)) percent = 0.0;
    if (percent >= 100.0) percent = 99.0;
    const double lo = max * percent / 100.0;
    const double range = max - lo;
    // Maps d in [0, range] to 255 log(1 + scaling d) / log(1 + scaling range). Example: max 1000
    // and percent 20 give lo 200 and range 800, and a magnitude of 1000 then gives 255.
    const double scale = 255.0 / std::log(1.0 + scaling * range);

    for (int j = 0; j < n; ++j) {
        // The Nyquist row j = n/2 is skipped; the loop bound skips the Nyquist column c = n/2.
        if (j == half) continue;
        const double* row = transform + j * stride;
        for (int c = 0; c < half; ++c) {
            const double d = row[2 * c] - lo;
            uint8_t value;
            if (d > range) {
                value = 255;
            } else if (!(d > 0.0)) {
                value = 0;
            } else {
                value = ToDisplayPixel(scale * std::log(1.0 + scaling * d));
            }
            // Rows j < n/2 hold positive frequencies and go below the centre row; rows above n/2
            // stand for j - n and go above it. Each value is also written at its point mirror
            // through the centre, where a real image's spectrum has the same magnitude. Example: j
            // 3, c 7 fill pixels (259, 263) and (253, 249).
            if (j < half) {
                out[(half + j) * n + half + c] = value;
                out[(half - j) * n + half - c] = value;
            } else {
                out[(j - half) * n + half + c] = value;
                out[(3 * half - j) * n + half - c] = value;
            }
        }
    }
    // No frequency maps to column 0, so that column repeats column 1.
    for (int r = 0; r < n; ++r) out[r * n] = out[r * n + 1];
}

// Shrinks an n x n image to an m x m display by box averages, then stretches the histogram range
// linearly onto 0 to 255.
void BinFloatToDisplay(const float* image, int32_t n, uint8_t* out, int32_t m, float lowLimit,
                       float highLimit) {
    if (image == nullptr || out == nullptr || n < 2 || m < 1) return;
    const float f = static_cast<float>(n) / static_cast<float>(m);
    // Boxes of at least 2 x 2, clamped to start at n - b: inside the image for every n >= 2, also when
    // the window is larger than the image.
    const int b = std::max(2, static_cast<int>(f));
    std::vector<float> binned(static_cast<size_t>(m) * m);
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < m; ++j) {
            // Example n 1024, m 512: f is 2 and b is 2, so output (i, j) averages rows 2i to 2i+1
            // and columns 2j to 2j+1.
            int y = static_cast<int>(i * f + 0.5f);
            int x = static_cast<int>(j * f + 0.5f);
            if (n - y < b) y = n - b;
            if (n - x < b) x = n - b;
            float sum = 0.0f;
            for (int yy = y; yy < y + b; ++yy)
                for (int xx = x; xx < x + b; ++xx) sum += image[static_cast<size_t>(yy) * n + xx];
            binned[static_cast<size_t>(i) * m + j] = sum / static_cast<float>(b * b);
        }
    }
    float low, high, mean;
    // The range is taken from the binned image, with a 10 % border left out of the histogram.
    HistogramDisplayRange(binned.data(), m, m, 0.1f, low, high, mean);
    // Limits can only narrow the range: the result is the overlap of the histogram range and the
    // limits.
    if (highLimit > lowLimit) {
        low = std::max(low, lowLimit);
        high = std::min(high, highLimit);
    }
    // Keeps the divisor below positive when the range collapses or the limits leave no overlap.
    if (high <= low) high = low + 1.0f;
    for (size_t k = 0; k < binned.size(); ++k) {
        const float v = binned[k];
        if (v < low) {
            out[k] = 0;
        } else if (v > high) {
            out[k] = 255;
        } else {
            out[k] = ToDisplayPixel((v - low) * 255.0f / (high - low));
        }
    }
}

// Averages each b x b block (b = n / m) into one output pixel. n must be a multiple of m,
// otherwise out is left untouched. Example n 1024, m 256: pixel (r, c) adds to (r / 4, c / 4), and
// each sum is divided by 16.
void BinAverage(float* out, const float* image, int32_t n, int32_t m) {
    if (out == nullptr || image == nullptr || m < 1 || n < m || n % m != 0) return;
    const int b = n / m;
    std::fill(out, out + static_cast<size_t>(m) * m, 0.0f);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) out[(r / b) * m + c / b] += image[static_cast<size_t>(r) * n + c];
    const float area = static_cast<float>(b * b);
    for (size_t k = 0; k < static_cast<size_t>(m) * m; ++k) out[k] /= area;
}

// Replaces a with the circular cross-correlation of a and b in the padded layout, with zero lag
// moved to (n/2, n/2); b is left holding its own transform. Multiplying A by conj(B) gives, after
// the inverse, the sum of a(x + lag) b(x) for each lag.
void CrossCorrelate(double* a, double* b, int32_t n) {
    if (a == nullptr || b == nullptr || !IsEvenSide(n)) return;
    auto* ca = reinterpret_cast<fftw_complex*>(a);
    auto* cb = reinterpret_cast<fftw_complex*>(b);
    {
        FftwDoublePlan forwardA([&] { return fftw_plan_dft_r2c_2d(n, n, a, ca, FFTW_ESTIMATE); });
        FftwDoublePlan forwardB([&] { return fftw_plan_dft_r2c_2d(n, n, b, cb, FFTW_ESTIMATE); });
        forwardA.Execute();
        forwardB.Execute();
    }
    // The unnormalized forward and inverse transforms together multiply by n^2; dividing by n^4
    // removes that factor and divides the correlation sum by a further n^2.
    const double n4 = static_cast<double>(n) * n * n * n;
    const size_t complexCount = static_cast<size_t>(n) * (n / 2 + 1);
    for (size_t k = 0; k < complexCount; ++k) {
        const double ar = ca[k][0], ai = ca[k][1], br = cb[k][0], bi = cb[k][1];
        ca[k][0] = (ar * br + ai * bi) / n4;
        ca[k][1] = (ai * br - ar * bi) / n4;
    }
    FftwDoublePlan backward([&] { return fftw_plan_dft_c2r_2d(n, n, ca, a, FFTW_ESTIMATE); });
    backward.Execute();

    const size_t stride = PaddedStride(n);
    const int half = n / 2;
    // Swaps row j with row j + n/2 shifted by n/2 columns, so the quadrants trade places and lag
    // (0, 0) moves from index (0, 0) to (n/2, n/2); each element is swapped exactly once.
    for (int j = 0; j < half; ++j)
        for (int k = 0; k < n; ++k) std::swap(a[j * stride + k], a[(j + half) * stride + (k + half) % n]);
}

// Returns the largest value, taking the first in row order on ties, and gives its position as an
// offset from the centre with x to the right and y up. Example n 512, peak at row 254, column 259:
// x 3, y 2. Null data gives -1e20 and (0, 0).
float FindPeak(const double* data, int32_t n, int32_t& x, int32_t& y) {
    float maximum = -1e20f;
    int row = n / 2, column = n / 2;
    if (data != nullptr) {
        const size_t stride = PaddedStride(n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (data[i * stride + j] > maximum) {
                    maximum = static_cast<float>(data[i * stride + j]);
                    row = i;
                    column = j;
                }
    }
    x = column - n / 2;
    y = n / 2 - row;
    return maximum;
}

// Copies the central n x n box of a 512 x 512 frame into the padded layout; for n 128 that is
// frame rows and columns 192 to 319. When n is above 512 the box reaches past the frame, and those
// pixels read as 0.
void CopyTVBox(const uint8_t* frame, double* out, int32_t n) {
    if (frame == nullptr || out == nullptr || n < 1) return;
    const int start = kDisplaySide / 2 - n / 2;
    const size_t stride = PaddedStride(n);
    for (int i = 0; i < n; ++i) {
        const int r = start + i;
        for (int j = 0; j < n; ++j) {
            const int c = start + j;
            const bool inside = r >= 0 && r < kDisplaySide && c >= 0 && c < kDisplaySide;
            out[i * stride + j] = inside ? frame[r * kDisplaySide + c] : 0.0;
        }
    }
}

// Copies the n x n box at (x0, y0) of an image with row length stride into the padded layout. Only
// the columns are checked against stride, so y0 + n must not pass the image's last row.
void CopyFloatBox(double* out, const float* image, int32_t stride, int32_t x0, int32_t y0, int32_t n) {
    if (out == nullptr || image == nullptr || n < 1 || x0 < 0 || y0 < 0 ||
        static_cast<int64_t>(x0) + n > stride)
        return;
    const size_t outStride = PaddedStride(n);
    for (int i = 0; i < n; ++i) {
        const float* row = image + static_cast<size_t>(y0 + i) * stride + x0;
        for (int j = 0; j < n; ++j) out[i * outStride + j] = row[j];
    }
}

// Gives the lag at which the central box of frame A best matches that of frame B, as FindPeak
// reports it. An odd n, an n below 2 or an n above 512 gives (0, 0).
PixelShift TVFrameShift(const uint8_t* frameA, const uint8_t* frameB, int32_t n) {
    if (frameA == nullptr || frameB == nullptr || !IsEvenSide(n) || n > kDisplaySide) return {};
    std::vector<double> a(PaddedSize(n)), b(PaddedSize(n));
    CopyTVBox(frameA, a.data(), n);
    CopyTVBox(frameB, b.data(), n);
    CrossCorrelate(a.data(), b.data(), n);
    PixelShift shift;
    FindPeak(a.data(), n, shift.x, shift.y);
    return shift;
}

// Works like TVFrameShift on two size x size float images with a centred box; size 1024 and n 512
// start the box at 256.
PixelShift ImageShift(const float* imageA, const float* imageB, int32_t size, int32_t n) {
    if (imageA == nullptr || imageB == nullptr || !IsEvenSide(n) || n > size) return {};
    std::vector<double> a(PaddedSize(n)), b(PaddedSize(n));
    const int start = size / 2 - n / 2;
    CopyFloatBox(a.data(), imageA, size, start, start, n);
    CopyFloatBox(b.data(), imageB, size, start, start, n);
    CrossCorrelate(a.data(), b.data(), n);
    PixelShift shift;
    FindPeak(a.data(), n, shift.x, shift.y);
    return shift;
}

// A pixel at a distance of exactly radius from (n/2, n/2) counts as inside and gets 100.
void MakeDiscMask(double* out, int32_t n, double radius) {
    if (out == nullptr || n < 1) return;
    const size_t stride = PaddedStride(n);
    const double r2 = radius * radius;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double dx = j - n / 2, dy = i - n / 2;
            out[i * stride + j] = dx * dx + dy * dy <= r2 ? 100.0 : 0.0;
        }
}

// Reads rows of n/2 + 1 values, not the padded stride. It writes n/2 + 1 values, each ring's mean
// power minus RingBackground for that ring with the given reach.
void RadialAverage(const double* power, float* out, int32_t n, int32_t reach) {
    if (power == nullptr || out == nullptr || !IsEvenSide(n) || reach < 0) return;
    const int half = n / 2;
    const int rings = half + 1;
    std::vector<float> sums(rings, 0.0f);
    std::vector<int32_t> counts(rings, 0);
    for (int row = 0; row < n; ++row) {
        // Rows past n/2 stand for negative frequencies, so their distance is n - row; the Nyquist
        // row counts as n/2.
        const int ky = row < half ? row : n - row;
        const double* line = power + static_cast<size_t>(row) * rings;
        for (int kx = 0; kx <= half; ++kx) {
            const float s = static_cast<float>(std::sqrt(static_cast<double>(ky * ky + kx * kx)));
            // Example kx 3, ky 4: radius 5 goes to ring 5. Corners farther than n/2 + 0.5 fall
            // outside every ring and are dropped.
            const int ring = static_cast<int>(s + 0.5);
            if (ring < rings) {
                sums[ring] += static_cast<float>(line[kx]);
                ++counts[ring];
            }
        }
    }
    std::vector<float> averages(rings, 0.0f);
    for (int l = 0; l < rings; ++l)
        if (counts[l] > 0) averages[l] = sums[l] / static_cast<float>(counts[l]);
    for (int l = 0; l < rings; ++l) out[l] = averages[l] - RingBackground(averages.data(), l, rings, reach);
}

// Writes the rows of source to destination in reverse order. Separate buffers are copied row by
// row. The same buffer is flipped in place by swapping row pairs, such as rows 0 and 4 and rows 1
// and 3 of 5, and the middle row stays where it is.
void FlipRows(void* destination, const void* source, int32_t rowBytes, int32_t rows) {
    if (destination == nullptr || source == nullptr || rowBytes <= 0 || rows <= 0) return;
    auto* dst = static_cast<unsigned char*>(destination);
    const auto* src = static_cast<const unsigned char*>(source);
    const size_t bytes = static_cast<size_t>(rowBytes);
    if (dst != src) {
        for (int i = 0; i < rows; ++i) std::memmove(dst + i * bytes, src + (rows - 1 - i) * bytes, bytes);
        return;
    }
    std::vector<unsigned char> temporary(bytes);
    for (int i = 0; i < rows / 2; ++i) {
        unsigned char* top = dst + i * bytes;
        unsigned char* bottom = dst + (rows - 1 - i) * bytes;
        std::memcpy(temporary.data(), top, bytes);
        std::memcpy(top, bottom, bytes);
        std::memcpy(bottom, temporary.data(), bytes);
    }
}

void PropertyText(std::string_view text, char* destination, size_t capacity) {
    ui::CopyUtf8Text(text, destination, capacity);
}
