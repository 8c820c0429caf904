#include "camserver/k2/DisplayConversion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "protocol/CameraCommand.h"

namespace {

constexpr int kBorder = 30;

// A float truncated toward zero into [lowest, highest]; NaN gives lowest.
int TruncatedIn(double value, int lowest, int highest) {
    if (!(value > lowest)) return lowest;
    if (value >= highest) return highest;
    return static_cast<int>(value);
}

}  // namespace

void DisplayConversion::FindDisplayRange(const float* pixels, int32_t count, float* low, float* high,
                                         float* mean) {
    std::fill(counts_.begin(), counts_.end(), 0);
    // The sum in single precision, as the display range has always been taken: over a large frame it drifts
    // from the true mean, and the range (and so every byte shown) follows that drift.
    float sum = *mean;
    for (int32_t i = 0; i < count; ++i) {
        const float v = pixels[i];
        if (!std::isfinite(v)) continue;
        sum += v;
        if (v > -1.0f && v < static_cast<float>(kHistogramBins))
            ++counts_[static_cast<size_t>(static_cast<int>(v))];
    }
    *mean = count > 0 ? sum / static_cast<float>(count) : sum;
    const int peak = static_cast<int>(std::max_element(counts_.begin(), counts_.end()) - counts_.begin());
    int lowBin = peak;
    while (lowBin >= 0 && counts_[static_cast<size_t>(lowBin)] > 1) --lowBin;
    int highBin = peak;
    while (highBin < kHistogramBins && counts_[static_cast<size_t>(highBin)] > 1) ++highBin;
    float lowValue = static_cast<float>(lowBin);
    float highValue = static_cast<float>(highBin);
    if (lowValue > *mean) {
        int start = TruncatedIn(lowValue - (highValue - *mean), -1, kHistogramBins - 1);
        while (start >= 0 && counts_[static_cast<size_t>(start)] >= 2) --start;
        lowValue = static_cast<float>(std::max(start, 0));
    }
    // A mean far above the peak's run takes high beyond the histogram: the frame is stretched up to there.
    if (*mean > highValue) {
        int start = TruncatedIn(*mean - lowValue + highValue, 0, std::numeric_limits<int>::max());
        while (start < kHistogramBins && counts_[static_cast<size_t>(start)] >= 2) ++start;
        highValue = static_cast<float>(start);
    }
    *low = lowValue;
    *high = highValue;
}

void DisplayConversion::ConvertToDisplay(const float* frame, uint8_t* out, int32_t w, int32_t h) {
    if (w < 1 || h < 1) {
        std::fill(out, out + kTvFrameBytes, 0);
        return;
    }
    float low = 0, high = 0, mean = 0;
    FindDisplayRange(frame, w * h, &low, &high, &mean);
    if (low >= high) high = low + 1.0f;
    const double scale = 255.0 / static_cast<double>(high - low);
    const float stepX = static_cast<float>(w - 2 * kBorder) * 0.001953125f;
    const float stepY = static_cast<float>(h - 2 * kBorder) * 0.001953125f;
    // Frames of 28 pixels or less would sample before their first row or column: the samples are clamped.
    auto sample = [](int index, float step, int32_t size) {
        const int at =
            static_cast<int>(static_cast<double>(static_cast<float>(index) * step) + 0.5) + kBorder;
        return std::clamp(at, 0, size - 1);
    };
    for (int r = 0; r < kTvFrameSide; ++r) {
        const float* row = frame + static_cast<int64_t>(sample(r, stepY, h)) * w;
        for (int c = 0; c < kTvFrameSide; ++c) {
            const float v = row[sample(c, stepX, w)];
            uint8_t& pixel = out[r * kTvFrameSide + c];
            if (std::isnan(v) || v <= low) {
                pixel = 0;
            } else if (v >= high) {
                pixel = 255;
            } else {
                pixel = static_cast<uint8_t>(static_cast<int>(static_cast<double>(v - low) * scale));
            }
        }
    }
}

void ApplyDarkGain(float* frame, const float* dark, const float* gain, int32_t w, int32_t h) {
    if (frame == nullptr || dark == nullptr || w <= 0 || h <= 0) return;
    const int64_t n = int64_t{w} * h;
    for (int64_t i = 0; i < n; ++i) {
        frame[i] = gain ? (frame[i] - dark[i]) * gain[i] : frame[i] - dark[i];
    }
}
