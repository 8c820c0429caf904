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
