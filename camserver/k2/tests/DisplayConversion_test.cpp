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

TEST(DisplayRange, OneBinFrameStretchesBetweenItsNeighbours) {
    std::vector<float> frame(512 * 512);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = 1000.0f + static_cast<float>(i % 1000) / 1000.0f;
    DisplayConversion conversion;
    float low = 0, high = 0, mean = 0;
    conversion.FindDisplayRange(frame.data(), static_cast<int32_t>(frame.size()), &low, &high, &mean);
    EXPECT_EQ(low, 999.0f);
    EXPECT_EQ(high, 1001.0f);
    const auto out = Convert(frame, 512, 512);
    for (int r : {0, 100, 511}) {
        for (int c : {0, 7, 511}) {
            // Output (r, c) samples frame row r x 0.8828125 + 30 (rounded), column likewise.
            const int y = static_cast<int>(r * 0.8828125f + 0.5) + 30,
                      x = static_cast<int>(c * 0.8828125f + 0.5) + 30;
            const float v = frame[static_cast<size_t>(y) * 512 + x];
            EXPECT_EQ(out[r * 512 + c], static_cast<int>((v - 999.0f) * 127.5)) << r << "," << c;
            EXPECT_GE(out[r * 512 + c], 127);
            EXPECT_LE(out[r * 512 + c], 254);
        }
    }
}

// Frames of three values by column (x % 4: 0 and 1, 2, 3): the range and every byte were worked out by hand
// from the histogram rule, not with the conversion itself. The mean lies above the peak's run (the range
// widens up to mean - low + high, beyond the histogram when the mean is above 200000) or below it.
TEST(DisplayRange, TheRangeWidensByTheMeanAboveAndBelowTheHistogram) {
    const struct {
        float values[3];
        float low, high, mean;
        uint8_t bytes[3];
    } cases[] = {
        {{100.0f, 300000.0f, 2000000.0f}, 99.0f, 575052.0f, 575050.0f, {0, 133, 255}},
        {{100.0f, 1000.0f, 5000.0f}, 99.0f, 1552.0f, 1550.0f, {0, 158, 255}},
        {{5000.0f, 10.0f, 30.0f}, 2508.0f, 5001.0f, 2510.0f, {254, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<float> frame(512 * 512);
        const auto kindOf = [](size_t column) { return column % 4 < 2 ? 0 : column % 4 - 1; };
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = c.values[kindOf(i % 512)];
        DisplayConversion conversion;
        float low = 0, high = 0, mean = 0;
        conversion.FindDisplayRange(frame.data(), static_cast<int32_t>(frame.size()), &low, &high, &mean);
        EXPECT_EQ(low, c.low) << c.values[1];
        EXPECT_EQ(high, c.high) << c.values[1];
        EXPECT_EQ(mean, c.mean) << c.values[1];
        const auto out = Convert(frame, 512, 512);
        for (int r : {0, 255, 511}) {
            for (int column = 0; column < 512; ++column) {
                const auto x = static_cast<size_t>(column * 0.8828125 + 0.5) + 30;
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
