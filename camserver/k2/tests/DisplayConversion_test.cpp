#include "camserver/k2/DisplayConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "protocol/CameraCommand.h"

namespace {

std::vector<uint8_t> Convert(const std::vector<float>& frame, int32_t w, int32_t h) {
    DisplayConversion conversion;
    std::vector<uint8_t> out(kTvFrameBytes, 99);
    conversion.ConvertToDisplay(frame.data(), out.data(), w, h);
    return out;
}

// A 200 x 200 frame, whose single-precision sum stays within a count of the true one (over a 512 x 512 frame
// of such values the sum drifts by several counts, the mean leaves the peak's run and widens the range).
TEST(DisplayRange, OneBinFrameStretchesBetweenItsNeighbours) {
    constexpr int kSide = 200;
    std::vector<float> frame(kSide * kSide);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = 1000.0f + static_cast<float>(i % 1000) / 1000.0f;
    DisplayConversion conversion;
    float low = 0, high = 0, mean = 0;
    conversion.FindDisplayRange(frame.data(), static_cast<int32_t>(frame.size()), &low, &high, &mean);
    EXPECT_EQ(low, 999.0f);
    EXPECT_EQ(high, 1001.0f);
    const auto out = Convert(frame, kSide, kSide);
    const float step = static_cast<float>(kSide - 60) / 512.0f;
    for (int r : {0, 100, 511}) {
        for (int c : {0, 7, 511}) {
            // Output (r, c) samples frame row r x (200 - 60) / 512 + 30 (rounded), column likewise.
            const int y = static_cast<int>(static_cast<float>(r) * step + 0.5) + 30,
                      x = static_cast<int>(static_cast<float>(c) * step + 0.5) + 30;
            const float v = frame[static_cast<size_t>(y) * kSide + x];
            EXPECT_EQ(out[r * 512 + c], static_cast<int>((v - 999.0f) * 127.5)) << r << "," << c;
            EXPECT_GE(out[r * 512 + c], 127);
            EXPECT_LE(out[r * 512 + c], 254);
        }
    }
}

// Frames of three values by column (x % 4: 0 and 1, 2, 3): the range and every byte were worked out by hand
// from the histogram rule, not with the conversion itself. The mean lies above the peak's run (the range
// widens up to mean - low + high, beyond the histogram when the mean is above 200000) or below it. The
// frames are 100 x 100, over which the single-precision sum of the last two is exact; that of the first
// rounds, and its mean and high are those of the sum taken in single precision here.
TEST(DisplayRange, TheRangeWidensByTheMeanAboveAndBelowTheHistogram) {
    constexpr int kSide = 100;
    const struct {
        float values[3];
        float low, high, mean;
        uint8_t bytes[3];
    } cases[] = {
        {{100.0f, 300000.0f, 2000000.0f}, 99.0f, 0.0f, 0.0f, {0, 133, 255}},
        {{100.0f, 1000.0f, 5000.0f}, 99.0f, 1552.0f, 1550.0f, {0, 158, 255}},
        {{5000.0f, 10.0f, 30.0f}, 2508.0f, 5001.0f, 2510.0f, {254, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<float> frame(kSide * kSide);
        const auto kindOf = [](size_t column) { return column % 4 < 2 ? 0 : column % 4 - 1; };
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = c.values[kindOf(i % kSide)];
        float expectedMean = c.mean, expectedHigh = c.high;
        if (c.mean == 0.0f) {
            float sum = 0.0f;
            for (const float v : frame) sum += v;
            expectedMean = sum / static_cast<float>(frame.size());
            expectedHigh = static_cast<float>(static_cast<int>(expectedMean - 99.0f + 101.0f));
            EXPECT_NEAR(expectedMean, 575050.0f, 600.0f);
        }
        DisplayConversion conversion;
        float low = 0, high = 0, mean = 0;
        conversion.FindDisplayRange(frame.data(), static_cast<int32_t>(frame.size()), &low, &high, &mean);
        EXPECT_EQ(low, c.low) << c.values[1];
        EXPECT_EQ(high, expectedHigh) << c.values[1];
        EXPECT_EQ(mean, expectedMean) << c.values[1];
        const auto out = Convert(frame, kSide, kSide);
        const float step = static_cast<float>(kSide - 60) / 512.0f;
        for (int r : {0, 255, 511}) {
            for (int column = 0; column < 512; ++column) {
                const auto x = static_cast<size_t>(static_cast<float>(column) * step + 0.5) + 30;
                ASSERT_EQ(out[static_cast<size_t>(r) * 512 + column], c.bytes[kindOf(x)])
                    << c.values[1] << " at " << r << "," << column;
            }
        }
    }
}

TEST(DisplayRange, ZerosShowMidGreyAndNegativesBlack) {
    const auto zeros = Convert(std::vector<float>(600 * 600, 0.0f), 600, 600);
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](uint8_t v) { return v == 127; }));
    const auto negative = Convert(std::vector<float>(600 * 600, -5.0f), 600, 600);
    EXPECT_TRUE(std::all_of(negative.begin(), negative.end(), [](uint8_t v) { return v == 0; }));
}

TEST(DisplayRange, A1024FrameSamplesEveryOtherRowFrom30To992) {
    // Each pixel holds its column, so the output row shows which columns were sampled; the range is wide.
    std::vector<float> frame(1024 * 1024);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(i % 1024) * 100.0f;
    DisplayConversion conversion;
    std::vector<uint8_t> out(kTvFrameBytes);
    conversion.ConvertToDisplay(frame.data(), out.data(), 1024, 1024);
    float low = 0, high = 0, mean = 0;
    conversion.FindDisplayRange(frame.data(), 1024 * 1024, &low, &high, &mean);
    const double scale = 255.0 / (high - low);
    const int expected[][2] = {{0, 30}, {1, 32}, {2, 34}, {3, 36}, {4, 38}, {5, 39}, {510, 990}, {511, 992}};
    for (auto [c, column] : expected) {
        const float v = static_cast<float>(column) * 100.0f;
        const int shown = v <= low ? 0 : v >= high ? 255 : static_cast<int>((v - low) * scale);
        EXPECT_EQ(out[c], shown) << c;
    }
}

// Frames of 28 pixels or less would be sampled before their first pixel (ASan sees any such read); every
// output pixel is written.
TEST(DisplayRange, SmallFramesAndOddValuesStayInside) {
    for (int side : {1, 2, 28, 29}) {
        std::vector<float> frame(static_cast<size_t>(side) * side, 3.0f);
        frame[0] = std::numeric_limits<float>::quiet_NaN();
        if (side > 1) frame[1] = std::numeric_limits<float>::infinity();
        if (side > 2) frame[2] = -std::numeric_limits<float>::infinity();
        const auto out = Convert(frame, side, side);
        EXPECT_EQ(std::count(out.begin(), out.end(), 99), 0) << side;
    }
    EXPECT_EQ(Convert({std::numeric_limits<float>::quiet_NaN()}, 1, 1)[0], 0);
    EXPECT_EQ(Convert({std::numeric_limits<float>::infinity()}, 1, 1)[0], 255);
    EXPECT_EQ(Convert({-std::numeric_limits<float>::infinity()}, 1, 1)[0], 0);
    const auto empty = Convert({}, 0, 0);
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](uint8_t v) { return v == 0; }));
}

// The conversion written out again, step by step, from its description, for frames of finite values: the
// histogram of 200000 bins, the mean summed in the given precision, the run around the peak and its widening
// by the mean, then the 512 x 512 samples without a 30-pixel border.
template <class Sum>
std::vector<uint8_t> ReferenceBytes(const std::vector<float>& frame, int w, int h) {
    constexpr int kBins = 200000;
    std::vector<int> counts(kBins, 0);
    Sum sum = 0;
    for (const float v : frame) {
        sum += v;
        const int bin = static_cast<int>(v);
        if (bin >= 0 && bin <= kBins - 1) ++counts[bin];
    }
    const float mean = static_cast<float>(sum / static_cast<Sum>(static_cast<float>(frame.size())));
    int peak = 0;
    for (int b = 1; b < kBins; ++b) {
        if (counts[b] > counts[peak]) peak = b;
    }
    int lowBin = -1, highBin = kBins;
    for (int b = peak; b >= 0 && lowBin < 0; --b) {
        if (counts[b] <= 1) lowBin = b;
    }
    for (int b = peak; b < kBins && highBin == kBins; ++b) {
        if (counts[b] <= 1) highBin = b;
    }
    float low = static_cast<float>(lowBin), high = static_cast<float>(highBin);
    if (low > mean) {
        int start = static_cast<int>(low - (high - mean));
        while (start >= 0 && counts[start] >= 2) --start;
        low = static_cast<float>(start < 0 ? 0 : start);
    }
    if (mean > high) {
        int start = static_cast<int>(mean - low + high);
        while (start < kBins && counts[start] >= 2) ++start;
        high = static_cast<float>(start);
    }
    if (low >= high) high = low + 1.0f;
    const double scale = 255.0 / static_cast<double>(high - low);
    const float stepX = static_cast<float>(w - 60) * 0.001953125f;
    const float stepY = static_cast<float>(h - 60) * 0.001953125f;
    std::vector<uint8_t> out(512 * 512);
    for (int r = 0; r < 512; ++r) {
        int y = static_cast<int>(static_cast<double>(static_cast<float>(r) * stepY) + 0.5) + 30;
        if (y >= h) y = h - 1;
        for (int c = 0; c < 512; ++c) {
            int x = static_cast<int>(static_cast<double>(static_cast<float>(c) * stepX) + 0.5) + 30;
            if (x >= w) x = w - 1;
            const float v = frame[static_cast<size_t>(y) * w + x];
            out[r * 512 + c] =
                v <= low    ? 0
                : v >= high ? 255
                            : static_cast<uint8_t>(static_cast<int>(static_cast<double>(v - low) * scale));
        }
    }
    return out;
}

// A 1024 x 1024 frame of base plus noise within [0, spread), the same for every run.
std::vector<float> NoisyFrame(float base, float spread) {
    std::vector<float> frame(1024 * 1024);
    uint32_t state = 12345;
    for (float& v : frame) {
        state = state * 1664525u + 1013904223u;
        v = base + spread * static_cast<float>(state >> 8) / 16777216.0f;
    }
    return frame;
}

// Frames of a mean below and above the histogram's 200000 and around 1e6 give the bytes of the description,
// whose mean is a single-precision sum; around 1e6 that sum's drift shows in the bytes (a sum in double
// gives others), so the bytes pin the precision.
TEST(DisplayRange, TheBytesFollowTheSinglePrecisionMean) {
    const struct {
        float base, spread;
        bool driftShows;
    } cases[] = {{1000.0f, 400.0f, false},
                 {150000.0f, 100000.0f, false},
                 {300000.0f, 50000.0f, false},
                 {1000000.0f, 100000.0f, true}};
    for (const auto& c : cases) {
        const std::vector<float> frame = NoisyFrame(c.base, c.spread);
        const std::vector<uint8_t> expected = ReferenceBytes<float>(frame, 1024, 1024);
        EXPECT_EQ(Convert(frame, 1024, 1024), expected) << c.base;
        if (c.driftShows) {
            EXPECT_NE(ReferenceBytes<double>(frame, 1024, 1024), expected) << c.base;
        }
    }
}

TEST(DarkGain, SubtractsAndMultipliesOrOnlySubtracts) {
    std::vector<float> frame{10, 20, 30, 40};
    const std::vector<float> dark{1, 2, 3, 4}, gain{2, 0.5f, 1, 0};
    ApplyDarkGain(frame.data(), dark.data(), gain.data(), 2, 2);
    EXPECT_EQ(frame, (std::vector<float>{18, 9, 27, 0}));
    ApplyDarkGain(frame.data(), dark.data(), nullptr, 2, 2);
    EXPECT_EQ(frame, (std::vector<float>{17, 7, 24, -4}));
    ApplyDarkGain(frame.data(), nullptr, gain.data(), 2, 2);
    ApplyDarkGain(frame.data(), dark.data(), gain.data(), 0, 0);
    EXPECT_EQ(frame, (std::vector<float>{17, 7, 24, -4}));
}

}  // namespace
