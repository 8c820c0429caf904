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
    struct Case {
        int dx, dy, box;
    };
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
    for (int box : {0, -2, 7, 514, 1024})
        EXPECT_EQ(TVFrameShift(moved.data(), frame.data(), box), PixelShift{});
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

namespace {
// 100 + (row mod 4) / 4 + (column mod 8) / 32: a 2 x 2 box's mean tells where the box starts.
std::vector<float> BoxPositionPattern(int n) {
    std::vector<float> image(static_cast<size_t>(n) * n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) image[r * n + c] = 100.0f + (r % 4) / 4.0f + (c % 8) / 32.0f;
    return image;
}

struct DisplayPixel {
    int row, column;
    uint8_t value;
};
}  // namespace

// Expected values worked out from the binning rule by hand and checked with an independent float32
// script. Every binned value lies in [100, 101) and fills the histogram's bin 100, so the display range is
// 99..101 and a box mean v shows trunc((v - 99) * 255 / 2).
TEST(BinFloatToDisplay, BoxesOfNonIntegerAndUpsamplingFactorsStayInsideTheImage) {
    struct Case {
        int n;
        std::vector<DisplayPixel> pixels;
    };
    const Case cases[] = {
        // f = 1.953125, b = 2: output i starts at row trunc(i f + 0.5); the last rows and columns (999)
        // are clamped to start at 998.
        {1000,
         {{0, 0, 145},
          {0, 1, 153},
          {1, 0, 209},
          {1, 1, 217},
          {2, 3, 169},
          {255, 300, 217},
          {508, 509, 153},
          {509, 510, 225},
          {510, 511, 169},
          {511, 511, 233},
          {511, 0, 209},
          {0, 511, 169}}},
        // f = 0.5, b = 2: pixels repeat; from output 509 on the box would start at 255 or 256 and is
        // clamped to start at 254.
        {256,
         {{0, 0, 145},
          {0, 1, 149},
          {1, 0, 177},
          {1, 1, 181},
          {2, 3, 185},
          {3, 5, 221},
          {255, 300, 169},
          {508, 509, 233},
          {509, 510, 233},
          {510, 511, 233},
          {511, 511, 233},
          {511, 0, 209},
          {0, 511, 169}}},
    };
    for (const Case& c : cases) {
        const std::vector<float> image = BoxPositionPattern(c.n);
        std::vector<uint8_t> out(kTV * kTV, 7);
        BinFloatToDisplay(image.data(), c.n, out.data(), kTV, 1.0f, 0.0f);
        for (const DisplayPixel& p : c.pixels)
            EXPECT_EQ(out[p.row * kTV + p.column], p.value) << c.n << " at " << p.row << "," << p.column;
    }
}

TEST(BinFloatToDisplay, EightToFourAveragesTwoByTwoBoxes) {
    // 100 + column / 8 + row / 64, with 1000 in the first pixel and -1000 in the last.
    std::vector<float> image(64);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) image[r * 8 + c] = 100.0f + c / 8.0f + r / 64.0f;
    image[0] = 1000.0f;
    image[63] = -1000.0f;
    std::vector<uint8_t> out(16, 7);
    BinFloatToDisplay(image.data(), 8, out.data(), 4, 1.0f, 0.0f);
    // The histogram window is the top-left 3 x 3 of the binned image: 8 of its 9 values fall into bin 100,
    // so the range is 99..101. Box (0, 1) = 100 + 2.5 / 8 + 0.5 / 64 = 100.3203125 shows 168; the first box
    // (mean 325.07) is white, the last (-174.33) black.
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 168, 200, 232, 140, 172, 204, 236, 144, 176, 208, 240, 148, 180,
                                         212, 0}));
}

TEST(BinFloatToDisplay, EveryImageOfTwoOrMorePixelsIsShown) {
    for (int n : {2, 3, 255, 511}) {
        const std::vector<float> image = BoxPositionPattern(n);
        std::vector<uint8_t> out(kTV * kTV, 7);
        BinFloatToDisplay(image.data(), n, out.data(), kTV, 1.0f, 0.0f);
        EXPECT_NE(out, std::vector<uint8_t>(kTV * kTV, 7)) << n;
    }
    std::vector<float> single(1, 5.0f);
    std::vector<uint8_t> out(kTV * kTV, 7);
    BinFloatToDisplay(single.data(), 1, out.data(), kTV, 1.0f, 0.0f);
    EXPECT_EQ(out, std::vector<uint8_t>(kTV * kTV, 7));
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
    struct Case {
        int row, column, ring, population;
    };
    const Case cases[] = {{1, 1, 1, 5},  {7, 1, 1, 5}, {6, 2, 3, 9}, {4, 2, 4, 14},
                          {0, 4, 4, 14}, {0, 0, 0, 1}, {3, 4, -1, 1}};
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
    struct Case {
        const char* text;
        size_t capacity;
        const char* expected;
    };
    const Case cases[] = {{"c:\\temp", 16, "c:\\temp"},
                          {"abcdefgh", 5, "abcd"},
                          {"ab\xC3\xA9z", 4, "ab"},
                          {"ab\xC3\xA9z", 5, "ab\xC3\xA9"},
                          {"", 3, ""}};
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

// Expected values worked out by hand from the display rule: with background 0 % the maximum M maps a
// modulus d to trunc(255 ln(1 + 0.5 d) / ln(1 + 0.5 M)). The maximum leaves out the low-frequency corner
// (rows 0-9, columns 0-4) only: row 0 outside the corner counts.
TEST(SpectrumToDisplay, MaximumLeavesOutOnlyTheLowFrequencyCorner) {
    std::vector<double> transform(PaddedSize(kTV), 0.0);
    const auto set = [&](int row, int column, double re, double im) {
        transform[row * PaddedStride(kTV) + 2 * column] = re;
        transform[row * PaddedStride(kTV) + 2 * column + 1] = im;
    };
    set(0, 100, 600.0, 800.0);  // modulus 1000 on row 0, outside the corner: the maximum
    set(0, 2, 5000.0, 0.0);     // 5000 inside the corner: not the maximum, shows white
    set(5, 3, 30.0, 40.0);      // 50 inside the corner
    set(20, 20, 6.0, 8.0);      // 10
    set(300, 7, -100.0, 0.0);   // 100, a negative row frequency
    std::vector<uint8_t> out(kTV * kTV, 0);
    SpectrumToDisplay(transform.data(), out.data(), 0.0, 0.5);
    const DisplayPixel expected[] = {
        {256, 356, 255}, {256, 156, 255},  // 1000: ln(501) / ln(501)
        {256, 258, 255}, {256, 254, 255},  // 5000 lies beyond the range
        {261, 259, 133}, {251, 253, 133},  // 255 ln(26) / ln(501) = 133.6
        {276, 276, 73},  {236, 236, 73},   // 255 ln(6) / ln(501) = 73.5
        {44, 263, 161},  {468, 249, 161},  // 255 ln(51) / ln(501) = 161.3
        {256, 256, 0},   {256, 300, 0},
    };
    for (const DisplayPixel& p : expected)
        EXPECT_EQ(out[p.row * kTV + p.column], p.value) << p.row << "," << p.column;
}
