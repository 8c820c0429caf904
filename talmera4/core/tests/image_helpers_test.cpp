#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "talmera4/core/ImageHelpers.h"

namespace {

constexpr int kTV = kDisplaySide;

std::vector<double> Padded(int n, const std::vector<double>& packed) {
    std::vector<double> out(PaddedSize(n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) out[i * PaddedStride(n) + j] = packed[i * n + j];
    return out;
}

std::vector<uint8_t> RandomFrame(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> frame(kTV * kTV);
    for (auto& p : frame) p = static_cast<uint8_t>(rng() & 0xFF);
    return frame;
}

// Content of frame moved by dx columns right and dy rows down (cyclically).
template <typename T>
std::vector<T> Moved(const std::vector<T>& frame, int side, int dx, int dy) {
    std::vector<T> out(frame.size());
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            out[((r + dy + side) % side) * side + (c + dx + side) % side] = frame[r * side + c];
    return out;
}

}  // namespace

TEST(CrossCorrelate, MatchesBruteForceCyclicCorrelation) {
    constexpr int n = 8;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> a(n * n), b(n * n);
    for (auto& v : a) v = value(rng);
    for (auto& v : b) v = value(rng);
    std::vector<double> pa = Padded(n, a), pb = Padded(n, b);
    CrossCorrelate(pa.data(), pb.data(), n);
    for (int sy = -n / 2; sy < n / 2; ++sy)
        for (int sx = -n / 2; sx < n / 2; ++sx) {
            double expected = 0.0;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    expected += a[((y + sy + n) % n) * n + (x + sx + n) % n] * b[y * n + x];
            expected /= n * n;
            const int row = (n / 2 + sy + n) % n, column = (n / 2 + sx + n) % n;
            EXPECT_NEAR(pa[row * PaddedStride(n) + column], expected, 1e-12) << sx << "," << sy;
        }
}

TEST(CrossCorrelate, OddOrTooSmallSideDoesNothing) {
    for (int n : {0, 1, 7}) {
        std::vector<double> a(PaddedSize(9), 3.0), b(PaddedSize(9), 4.0);
        CrossCorrelate(a.data(), b.data(), n);
        EXPECT_EQ(a, std::vector<double>(PaddedSize(9), 3.0));
    }
}

TEST(FrameShift, ReportsColumnsRightAndRowsUp) {
    struct Case { int dx, dy, box; };
    const Case cases[] = {{3, 2, 256}, {0, 0, 128}, {-5, 7, 256}, {12, -9, 512}, {-1, -1, 64}};
    const auto frame = RandomFrame(11);
    std::vector<float> image(frame.begin(), frame.end());
    for (const auto& c : cases) {
        const auto moved = Moved(frame, kTV, c.dx, c.dy);
        EXPECT_EQ(TVFrameShift(moved.data(), frame.data(), c.box), (PixelShift{c.dx, -c.dy}))
            << c.dx << "," << c.dy;
        const auto movedImage = Moved(image, kTV, c.dx, c.dy);
        EXPECT_EQ(ImageShift(movedImage.data(), image.data(), kTV, c.box), (PixelShift{c.dx, -c.dy}));
    }
}

TEST(FrameShift, BoxesTheLayoutCannotHoldGiveZeroShift) {
    const auto frame = RandomFrame(3);
    const auto moved = Moved(frame, kTV, 4, 4);
    for (int box : {0, -2, 7, 514, 1024}) EXPECT_EQ(TVFrameShift(moved.data(), frame.data(), box), PixelShift{});
    std::vector<float> image(64 * 64, 1.0f);
    EXPECT_EQ(ImageShift(image.data(), image.data(), 64, 128), PixelShift{});
}

TEST(FindPeak, FirstMaximumInRowOrderWinsAndYGrowsUpwards) {
    constexpr int n = 8;
    std::vector<double> data(PaddedSize(n), 0.0);
    data[5 * PaddedStride(n) + 6] = 9.0;
    data[5 * PaddedStride(n) + 2] = 9.0;
    data[6 * PaddedStride(n) + 1] = 9.0;
    data[5 * PaddedStride(n) + n] = 50.0;  // padding is not part of the image
    int x = 0, y = 0;
    EXPECT_FLOAT_EQ(FindPeak(data.data(), n, x, y), 9.0f);
    EXPECT_EQ(x, 2 - n / 2);
    EXPECT_EQ(y, n / 2 - 5);
}

TEST(HistogramDisplayRange, ConstantWindowGivesOneBinEitherSide) {
    std::vector<float> image(100 * 80, 100.0f);
    image[0] = 30000.0f;  // border pixels lie outside the 10 % window
    image[99] = -500.0f;
    float low, high, mean;
    HistogramDisplayRange(image.data(), 100, 80, 0.1f, low, high, mean);
    EXPECT_FLOAT_EQ(low, 99.0f);
    EXPECT_FLOAT_EQ(high, 101.0f);
    EXPECT_FLOAT_EQ(mean, 100.0f);
}

TEST(HistogramDisplayRange, HighCountsAreHistogrammedNearTheirMean) {
    // 256 pixels keep the single-precision sum exact: mean 20001.5, histogram base 3617.5.
    std::vector<float> image(16 * 16);
    for (size_t i = 0; i < image.size(); ++i) image[i] = 20000.0f + static_cast<float>(i % 4);
    float low, high, mean;
    HistogramDisplayRange(image.data(), 16, 16, 0.0f, low, high, mean);
    EXPECT_FLOAT_EQ(mean, 20001.5f);
    EXPECT_FLOAT_EQ(low, 19998.5f);
    EXPECT_FLOAT_EQ(high, 20003.5f);
}

TEST(HistogramDisplayRange, NonFiniteValuesAndEmptyWindowsAreHarmless) {
    std::vector<float> image(16 * 16, NAN);
    float low = 1, high = 1, mean = 1;
    HistogramDisplayRange(image.data(), 16, 16, 0.0f, low, high, mean);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 0.0f);
    low = high = mean = 1;
    HistogramDisplayRange(image.data(), 16, 16, 0.6f, low, high, mean);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 0.0f);
    EXPECT_EQ(mean, 0.0f);
}

TEST(BinFloatToDisplay, FullSizeUsesTwoByTwoBoxesClampedAtTheEdge) {
    constexpr int n = 512;
    std::vector<float> image(n * n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) image[r * n + c] = (r % 2) ? 100.0f : 0.0f;
    std::vector<uint8_t> out(n * n, 7);
    BinFloatToDisplay(image.data(), n, out.data(), n, 1.0f, 0.0f);
    // Every 2 x 2 box averages 50; the range is 49..51, so every pixel shows (50 - 49) * 255 / 2.
    for (uint8_t p : out) ASSERT_EQ(p, 127);
}

TEST(BinFloatToDisplay, OutputLargerThanImageIsRefused) {
    std::vector<float> image(4 * 4, 1.0f);
    std::vector<uint8_t> out(8 * 8, 7);
    BinFloatToDisplay(image.data(), 4, out.data(), 8, 1.0f, 0.0f);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 7));
}

TEST(BinAverage, AveragesWholeBlocksAndRefusesOtherSizes) {
    std::vector<float> image(4 * 4);
    for (int i = 0; i < 16; ++i) image[i] = static_cast<float>(i);
    std::vector<float> out(4, -1.0f);
    BinAverage(out.data(), image.data(), 4, 2);
    EXPECT_EQ(out, (std::vector<float>{2.5f, 4.5f, 10.5f, 12.5f}));
    for (int m : {3, 0, 5}) {
        std::vector<float> untouched(25, -1.0f);
        BinAverage(untouched.data(), image.data(), 4, m);
        EXPECT_EQ(untouched, std::vector<float>(25, -1.0f)) << m;
    }
}

namespace {
std::vector<uint8_t> SpectrumOf(unsigned seed, double percent, double scaling) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> value(0.0, 1.0);
    std::vector<double> transform(PaddedSize(kTV));
    for (auto& v : transform) v = value(rng);
    std::vector<uint8_t> out(kTV * kTV, 0);
    SpectrumToDisplay(transform.data(), out.data(), percent, scaling);
    return out;
}
}  // namespace

TEST(SpectrumToDisplay, CentredPointSymmetricWithZeroFrequencyBlack) {
    const auto out = SpectrumOf(5, 20.0, 0.5);
    EXPECT_EQ(out[256 * kTV + 256], 0);
    for (int c = 0; c < kTV; ++c) EXPECT_EQ(out[c], 0) << "display row 0 is never written";
    for (int r = 1; r < kTV; ++r) {
        EXPECT_EQ(out[r * kTV], out[r * kTV + 1]);
        for (int c = 1; c < kTV; ++c)
            ASSERT_EQ(out[r * kTV + c], out[(kTV - r) * kTV + (kTV - c)]) << r << "," << c;
    }
}

TEST(SpectrumToDisplay, BackgroundPercentIsClampedAndBadScalingLeavesTheDisplay) {
    EXPECT_EQ(SpectrumOf(9, 150.0, 0.5), SpectrumOf(9, 99.0, 0.5));
    EXPECT_EQ(SpectrumOf(9, -5.0, 0.5), SpectrumOf(9, 0.0, 0.5));
    EXPECT_NE(SpectrumOf(9, 0.0, 0.5), SpectrumOf(9, 50.0, 0.5));
    for (double scaling : {0.0, -1.0, double(NAN), double(INFINITY)})
        EXPECT_EQ(SpectrumOf(9, 10.0, scaling), std::vector<uint8_t>(kTV * kTV, 0));
}

TEST(RadialAverage, RingsOfAnEightByEightSpectrum) {
    // Impulse of value "ring population" at one element, so that ring's average is 1 and every other ring 0.
    // Ring populations for n = 8, counted by hand: 1, 5, 7, 9, 14.
    struct Case { int row, column, ring, population; };
    const Case cases[] = {{1, 1, 1, 5}, {7, 1, 1, 5}, {6, 2, 3, 9}, {4, 2, 4, 14}, {0, 4, 4, 14}, {0, 0, 0, 1},
                          {3, 4, -1, 1}};
    constexpr int n = 8, rings = 5;
    for (const auto& c : cases) {
        std::vector<double> power(n * rings, 0.0);
        power[c.row * rings + c.column] = c.population;
        std::vector<float> out(rings, 99.0f);
        RadialAverage(power.data(), out.data(), n, 10);
        for (int l = 0; l < rings; ++l) {
            const float average = l == c.ring ? 1.0f : 0.0f;
            const float background = c.ring < 0 ? 0.0f : 0.2f;  // reach 10 spans all five rings
            EXPECT_FLOAT_EQ(out[l], average - background) << c.row << "," << c.column << " ring " << l;
        }
    }
}

TEST(RadialAverage, BackgroundWindowRunsFromSixBelowToReachAbove) {
    constexpr int n = 8, rings = 5;
    std::vector<double> power(n * rings, 0.0);
    power[1 * rings + 1] = 5.0;  // ring 1 averages 1
    std::vector<float> out(rings);
    RadialAverage(power.data(), out.data(), n, 0);
    const float expected[rings] = {0.0f, 0.5f, -1.0f / 3.0f, -0.25f, -0.2f};
    for (int l = 0; l < rings; ++l) EXPECT_FLOAT_EQ(out[l], expected[l]) << l;
}

TEST(FlipRows, SeparateBuffersAndInPlaceWithAMiddleRow) {
    const std::vector<uint8_t> source = {1, 1, 2, 2, 3, 3};
    std::vector<uint8_t> flipped(6);
    FlipRows(flipped.data(), source.data(), 2, 3);
    EXPECT_EQ(flipped, (std::vector<uint8_t>{3, 3, 2, 2, 1, 1}));
    std::vector<uint8_t> inPlace = source;
    FlipRows(inPlace.data(), inPlace.data(), 2, 3);
    EXPECT_EQ(inPlace, flipped);
}

TEST(PropertyText, CutsAtCapacityOnAWholeCharacter) {
    struct Case { const char* text; size_t capacity; const char* expected; };
    const Case cases[] = {{"c:\\temp", 16, "c:\\temp"}, {"abcdefgh", 5, "abcd"}, {"ab\xC3\xA9z", 4, "ab"},
                          {"ab\xC3\xA9z", 5, "ab\xC3\xA9"}, {"", 3, ""}};
    for (const auto& c : cases) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        PropertyText(c.text, buffer, c.capacity);
        EXPECT_STREQ(buffer, c.expected);
    }
}

TEST(MakeDiscMask, FillsTheDiscAndLeavesThePadding) {
    constexpr int n = 8;
    std::vector<double> mask(PaddedSize(n), -1.0);
    MakeDiscMask(mask.data(), n, 1.0);
    int inside = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) inside += mask[i * PaddedStride(n) + j] == 100.0;
        EXPECT_EQ(mask[i * PaddedStride(n) + n], -1.0);
    }
    EXPECT_EQ(inside, 5);
    EXPECT_EQ(mask[4 * PaddedStride(n) + 4], 100.0);
}

TEST(CopyTVBox, PixelsOutsideTheFrameAreZero) {
    const std::vector<uint8_t> frame(kTV * kTV, 9);
    constexpr int n = 516;
    std::vector<double> box(PaddedSize(n), -1.0);
    CopyTVBox(frame.data(), box.data(), n);
    EXPECT_EQ(box[0], 0.0);
    EXPECT_EQ(box[2 * PaddedStride(n) + 2], 9.0);
    EXPECT_EQ(box[(n - 1) * PaddedStride(n) + n - 1], 0.0);
}
