/*
 * Reduces a float frame to the byte display image. Each output pixel is the mean of its block of
 * the frame. PercentileRange finds the levels with about 2 % of those means below and above them.
 * The means are then scaled linearly from 0 at the low level to 255 at the high one, clipping
 * outside.
 */
#include "camserver/de20/DisplayConversion.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kBins = 65536;
// 2 % of 262144 values, rounded down.
constexpr int kTailCount = 5242;

// First pixel of output block k along a side of n pixels.
int BlockStart(int k, int n) {
    // 64-bit product, so large sides cannot overflow. When the frame side is smaller than
    // kDisplaySide, neighbouring blocks start on the same pixel.
    return static_cast<int>(static_cast<int64_t>(k) * n / kDisplaySide);
}

}  // namespace

std::pair<float, float> PercentileRange(const float* values) {
    std::vector<int32_t> counts(kBins, 0);
    for (int i = 0; i < kDisplayPixels; ++i) {
        const float h = values[i] * 0.5f;
        // Bin k = h cut towards zero, kept for 0 <= k <= 65534; the test comes first, so NaN and values
        // beyond any integer are simply not counted.
        if (h > -1.0f && h < 65535.0f) ++counts[static_cast<int>(h)];
    }
    // Scans from the top bin down; highBin stays -1 if fewer than kTailCount values were counted.
    int highBin = -1;
    for (int k = kBins - 1, sum = 0; k >= 0; --k) {
        sum += counts[k];
        if (sum >= kTailCount) {
            highBin = k;
            break;
        }
    }
    int lowBin = kBins - 1;
    // Stops before the last bin, so lowBin is 65535 only when no bin up to 65534 reaches the
    // count.
    for (int k = 0, sum = 0; k < kBins - 1; ++k) {
        sum += counts[k];
        if (sum >= kTailCount) {
            lowBin = k;
            break;
        }
    }
    // A flat frame of 1000 puts both tails in bin 500, so the range becomes 1000..1002.
    if (highBin <= lowBin) highBin = lowBin + 1;
    return {2.0f * static_cast<float>(lowBin), 2.0f * static_cast<float>(highBin)};
}

bool BinToDisplay(const float* frame, int width, int height, uint8_t* out, float lowLimit, float highLimit) {
    if (frame == nullptr || width < 1 || height < 1) {
        std::fill(out, out + kDisplayPixels, uint8_t{0});
        return false;
    }
    std::vector<float> acc(kDisplayPixels, 0.0f);
    for (int y = 0; y < kDisplaySide; ++y) {
        // Each block covers at least one row and column, so no mean divides by zero.
        const int top = BlockStart(y, height), bottom = std::max(BlockStart(y + 1, height), top + 1);
        for (int x = 0; x < kDisplaySide; ++x) {
            const int left = BlockStart(x, width), right = std::max(BlockStart(x + 1, width), left + 1);
            float sum = 0.0f;
            for (int r = top; r < bottom; ++r) {
                const float* row = frame + static_cast<size_t>(r) * width;
                for (int c = left; c < right; ++c) sum += row[c];
            }
            acc[static_cast<size_t>(y) * kDisplaySide + x] =
                sum / static_cast<float>((bottom - top) * (right - left));
        }
    }
    auto [low, high] = PercentileRange(acc.data());
    if (highLimit > lowLimit) {
        low = std::max(low, lowLimit);
        high = std::min(high, highLimit);
    }
    if (high <= low) high = low + 1.0f;
    // Values equal to high map to 255. For example, low 100 and high 355 give scale 1, and 355
    // maps to 255.
    const long double scale = 255.0L / static_cast<long double>(high - low);
    for (int i = 0; i < kDisplayPixels; ++i) {
        const float v = acc[i];
        if (v < low) {
            out[i] = 0;
        } else if (v > high) {
            out[i] = 255;
        } else if (v >= low) {
            out[i] = static_cast<uint8_t>((static_cast<long double>(v) - low) * scale);
        } else {
            // NaN fails every comparison above, so it ends here.
            out[i] = 0;  // NaN
        }
    }
    return true;
}
