/*
 * Tests the mapping of a float frame of any size onto the 512 x 512 byte display. PercentileRange
 * finds the low and high 2 % points of a 512 x 512 frame from a histogram. BinToDisplay averages
 * or resamples the frame to 512 x 512, then stretches it linearly between those points, or between
 * the caller's limits when they are ordered.
 */
#include "camserver/de20/DisplayConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

std::vector<uint8_t> Convert(const std::vector<float>& frame, int width, int height, float lowLimit = 1.0f,
                             float highLimit = -1.0f) {
    // The output starts at 7, so any pixel the conversion leaves unwritten shows up. The default
    // limits, 1 above -1, are unordered and so leave the range alone.
    std::vector<uint8_t> out(kDisplayPixels, 7);
    EXPECT_TRUE(BinToDisplay(frame.data(), width, height, out.data(), lowLimit, highLimit));
    return out;
}

// 512 x 512 values of 100, with the 2 % tails at 10 (the first 5242) and 1000 (the last 5242), the very
// last one 2000.
std::vector<float> TailedFrame() {
    // 2 % of 262144 pixels is 5242.88, so 5242 values per tail sit just at the threshold.
    std::vector<float> frame(kDisplayPixels, 100.0f);
    std::fill(frame.begin(), frame.begin() + 5242, 10.0f);
    std::fill(frame.end() - 5242, frame.end(), 1000.0f);
    frame.back() = 2000.0f;
    return frame;
}

struct RangeCase {
    const char* what;
    std::vector<float> values;
    float low, high;
};

TEST(DE20PercentileRange, FindsTheTwoPercentPointsOnHalfUnitBins) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> fewLow = TailedFrame();
    // With 5241 low values the low tail holds fewer than 2 % of the pixels, so the low point falls
    // on the body value 100.
    fewLow[5241] = 100.0f;  // one short of 2 %: the low point moves to the body
    const std::vector<RangeCase> cases = {
        {"all 1000: one bin, the high bin moved above it", std::vector<float>(kDisplayPixels, 1000.0f),
         1000.0f, 1002.0f},
        {"all beyond the histogram", std::vector<float>(kDisplayPixels, 200000.0f), 131070.0f, 131072.0f},
        {"all -5: below bin 0", std::vector<float>(kDisplayPixels, -5.0f), 131070.0f, 131072.0f},
        {"all -1.5: cut towards zero into bin 0", std::vector<float>(kDisplayPixels, -1.5f), 0.0f, 2.0f},
        {"all NaN: nothing counted", std::vector<float>(kDisplayPixels, nan), 131070.0f, 131072.0f},
        {"2 % tails", TailedFrame(), 10.0f, 1000.0f},
        {"a low tail one short", fewLow, 100.0f, 1000.0f},
        {"131069 is the last counted bin", std::vector<float>(kDisplayPixels, 131069.0f), 131068.0f,
         131070.0f},
    };
    for (const RangeCase& c : cases) {
        // The expected points are always two apart on even values, so one bin spans two units.
        // 1000 gives 1000 and 1002, and 131069 gives 131068 and 131070. With nothing counted, the
        // pair is 131070 and 131072.
        const auto [low, high] = PercentileRange(c.values.data());
        EXPECT_EQ(low, c.low) << c.what;
        EXPECT_EQ(high, c.high) << c.what;
    }
}

struct FlatCase {
    int width, height;
    float value;
    uint8_t expected;
};

TEST(DE20BinToDisplay, FlatFramesOfEverySize) {
    const std::vector<FlatCase> cases = {
        {1024, 1024, 1000.0f, 0},   {1024, 1024, 200000.0f, 255}, {1024, 1024, -5.0f, 0},
        {512, 512, 200000.0f, 255}, {700, 300, 200000.0f, 255},   {100, 100, 200000.0f, 255},
        {513, 1024, 1000.0f, 0},    {1, 1, 200000.0f, 255},       {2048, 512, 200000.0f, 255},
    };
    for (const FlatCase& c : cases) {
        const std::vector<float> frame(static_cast<size_t>(c.width) * c.height, c.value);
        const std::vector<uint8_t> out = Convert(frame, c.width, c.height);
        // A flat frame at or below its low point maps to 0. A frame above the upper limit maps to
        // 255, for every frame size.
        EXPECT_EQ(std::count(out.begin(), out.end(), c.expected), kDisplayPixels)
            << c.width << " x " << c.height << " of " << c.value;
    }
}

TEST(DE20BinToDisplay, A512FrameIsOnlyStretched) {
    const std::vector<uint8_t> out = Convert(TailedFrame(), 512, 512);
    EXPECT_EQ(out[0], 0);                     // equal to the low point
    // The body value 100 at index 100000 lies between the tails, so it gets the full stretch: 90 x
    // 255 = 22950, divided by 990, is 23.18, kept as 23.
    EXPECT_EQ(out[100000], 23);               // (100 - 10) x 255 / 990, cut
    EXPECT_EQ(out[kDisplayPixels - 2], 255);  // equal to the high point
    EXPECT_EQ(out.back(), 255);               // above it
}

TEST(DE20BinToDisplay, CallersLimitsNarrowTheRangeOnlyWhenOrdered) {
    EXPECT_EQ(Convert(TailedFrame(), 512, 512, 50.0f, 500.0f)[100000], 28);  // (100 - 50) x 255 / 450
    // Equal limits are not ordered, so the percentile range is kept and the result matches the
    // unlimited case.
    EXPECT_EQ(Convert(TailedFrame(), 512, 512, 50.0f, 50.0f)[100000], 23);
}

TEST(DE20BinToDisplay, A1024FrameIsAveragedInTwoByTwoBlocks) {
    // Each 2 x 2 block holds 0, 0, 0 and 4 x its block row: the mean is the block row itself, which puts
    // the rows on a ramp from 0 to 511.
    std::vector<float> frame(1024 * 1024, 0.0f);
    for (int r = 1; r < 1024; r += 2) {
        // Only the odd row and odd column of each 2 x 2 block is set. Block row b holds 4b there
        // and zeros elsewhere, so its mean is b.
        for (int c = 1; c < 1024; c += 2) frame[static_cast<size_t>(r) * 1024 + c] = 4.0f * (r / 2);
    }
    const std::vector<uint8_t> out = Convert(frame, 1024, 1024);
    std::vector<float> ramp(kDisplayPixels);
    // The same 0 to 511 ramp, given directly at 512 x 512, is stretched only, so the two outputs
    // must match exactly.
    for (int i = 0; i < kDisplayPixels; ++i) ramp[i] = static_cast<float>(i / kDisplaySide);
    const std::vector<uint8_t> expected = Convert(ramp, 512, 512);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out.front(), 0);
    EXPECT_EQ(out.back(), 255);
}

TEST(DE20BinToDisplay, SidesOfAnySizeAreBinnedPerAxisInBounds) {
    for (const auto& [width, height] :
         std::vector<std::pair<int, int>>{{1000, 700}, {300, 100}, {513, 2}, {2, 513}}) {
        // Dark left half, bright right half: the output rows all rise from 0 to 255 without falling back.
        std::vector<float> frame(static_cast<size_t>(width) * height);
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c)
                frame[static_cast<size_t>(r) * width + c] = c < width / 2 ? 0.0f : 1000.0f;
        }
        const std::vector<uint8_t> out = Convert(frame, width, height);
        for (int y = 0; y < kDisplaySide; ++y) {
            const uint8_t* row = out.data() + static_cast<size_t>(y) * kDisplaySide;
            // For every size, including 513 x 2 and 2 x 513, each output row starts dark, ends
            // bright and never falls. This shows that the sampling stays inside the frame on both
            // axes.
            EXPECT_EQ(row[0], 0) << width << " x " << height;
            EXPECT_EQ(row[kDisplaySide - 1], 255) << width << " x " << height;
            EXPECT_TRUE(std::is_sorted(row, row + kDisplaySide)) << width << " x " << height;
        }
    }
}

TEST(DE20BinToDisplay, AnEmptyFrameGivesZeros) {
    const float value = 5.0f;
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{0, 512}, {512, 0}, {-512, 512}}) {
        // Filled with 7 beforehand, so the all-zero check proves that an empty or negative size
        // clears the output and returns false.
        std::vector<uint8_t> out(kDisplayPixels, 7);
        EXPECT_FALSE(BinToDisplay(&value, width, height, out.data(), 1.0f, -1.0f));
        EXPECT_EQ(std::count(out.begin(), out.end(), 0), kDisplayPixels);
    }
}

}  // namespace
