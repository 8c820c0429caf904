#pragma once

#include <cstdint>
#include <vector>

// Turning a float TV frame into the 512 x 512 8-bit reply: a display range from the frame's histogram, then
// a nearest-sample resampling of the frame without a 30-pixel border, stretched between low and high.
class DisplayConversion {
public:
    static constexpr int kHistogramBins = 200000;

    DisplayConversion() : counts_(kHistogramBins) {}

    // low, high and mean of count pixels: the run of bins with at least 2 counts around the histogram's
    // peak, widened by the mean's distance when the mean lies outside it. mean is 0 on entry; the pixels are
    // summed in single precision. Values that are not finite take no part.
    void FindDisplayRange(const float* pixels, int32_t count, float* low, float* high, float* mean);
    // Samples never fall outside the frame, whatever its size; w or h below 1 gives zeros.
    void ConvertToDisplay(const float* frame, uint8_t* out, int32_t w, int32_t h);

private:
    std::vector<int32_t> counts_;
};

// p := (p - dark) x gain, or p - dark without a gain; nothing without a frame or a dark, or for a size of 0.
void ApplyDarkGain(float* frame, const float* dark, const float* gain, int32_t w, int32_t h);
