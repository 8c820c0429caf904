/*
 * Tests the image helpers of func.h against small inputs worked by hand. They cover complex
 * arithmetic, statistics, histogram limits and display scaling, dark and gain correction,
 * reference files, cropping and FFT row layout, spectrum display, masking, phase shifts, noise
 * removal and Fourier binning. Several tests also check empty, null or out-of-range input. The
 * transforms from safefft.h are unnormalised, so a forward and inverse pair multiplies every value
 * by the pixel count.
 */
#include "mrc/func.h"

#include <cmath>
#include <numeric>

#include "mrc/safefft.h"
#include "testsupport/rawmrc.h"

namespace {

using rawmrc::Bytes;

// Display levels of 1, 0, -1, 0 across a row.
constexpr int kCosineLevels[] = {255, 127, 0, 127};

TEST(FuncComplex, MultipliesAndAdds) {
    // (1 + 2i)(3 + 4i) = 3 + 4i + 6i + 8i² = -5 + 10i.
    CPLX p = cXc({1, 2}, {3, 4});
    EXPECT_EQ(p.re, -5.0f);
    EXPECT_EQ(p.im, 10.0f);
    CPLX a[2] = {{1, 1}, {2, 2}};
    CPLX b[2] = {{0.5f, -1}, {1, 1}};
    CPLXAdd(a, b, 2);
    EXPECT_EQ(a[0].re, 1.5f);
    EXPECT_EQ(a[0].im, 0.0f);
    EXPECT_EQ(a[1].re, 3.0f);
    // A negative count adds nothing.
    CPLXAdd(a, b, -1);
    EXPECT_EQ(a[0].re, 1.5f);
}

TEST(FuncStatistics, MinMaxMeanAndDeviation) {
    float v[] = {3, -1, 4, 2};
    float lo = 0, hi = 0, mean = 0;
    // The mean of 3, -1, 4 and 2 is 8 / 4 = 2. An empty array leaves all three outputs as they
    // were.
    MinMaxMean(v, std::size_t{4}, lo, hi, mean);
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 4.0f);
    EXPECT_EQ(mean, 2.0f);
    float keep = 99;
    MinMaxMean(v, std::size_t{0}, keep, keep, keep);
    EXPECT_EQ(keep, 99.0f);
    // The squared deviations from 2 are 1, 9, 4 and 0, summing to 14, and 14 / 4 = 3.5, so the
    // deviation divides by n.
    EXPECT_FLOAT_EQ(STD(v, 4, 2.0f), std::sqrt(3.5f));
    EXPECT_EQ(STD(nullptr, 4, 0), 0.0f);

    float accMin = 0, accMax = 0;
    double accMean = 0;
    // With a double mean the calls accumulate. Min and max keep the extremes across both calls,
    // while accMean adds the mean of each part: 1 for (3, -1) and 3 for (4, 2), giving 4.
    MinMaxMean(v, 2, accMin, accMax, accMean);
    MinMaxMean(v + 2, 2, accMin, accMax, accMean);
    EXPECT_EQ(accMin, -1.0f);
    EXPECT_EQ(accMax, 4.0f);
    EXPECT_DOUBLE_EQ(accMean, 1.0 + 3.0);
}

TEST(FuncStatistics, HistogramRangeCutsOutliersAndKeepsBothLimits) {
    std::vector<float> v;
    for (int i = 0; i < 1000; ++i) v.push_back(0.25f + 0.5f * static_cast<float>(i) / 1000);
    v.push_back(100);
    v.push_back(-100);
    float lo, hi;
    // The outliers ±100 are two of 1002 values, within the 0.005 fraction, yet the limits come out
    // as 0 and 1 rather than the ramp's own 0.25 and 0.75.
    histMinMax(v.data(), static_cast<int>(v.size()), lo, hi, 0.005f);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);

    std::vector<float> crowded(1000, 0.0f);
    crowded.push_back(100);
    // When 1000 of 1001 values sit on one level, the single outlier stays inside the range.
    histMinMax(crowded.data(), static_cast<int>(crowded.size()), lo, hi, 0.005f);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 100.0f);

    std::vector<float> constant(10, 3.5f);
    // A constant input gives equal limits.
    histMinMax(constant.data(), 10, lo, hi, 0.005f);
    EXPECT_EQ(lo, 3.5f);
    EXPECT_EQ(hi, 3.5f);
}

TEST(FuncDisplay, ScalesTheHistogramRangeToBytes) {
    std::vector<float> ramp(1000);
    std::iota(ramp.begin(), ramp.end(), 0.0f);
    std::vector<char> out(1000, 'q');
    // The ramp 0..999 maps onto bytes 0..255, with value 500 at 127. The short version must give
    // the same levels.
    buf2Disp(out.data(), ramp.data(), 1000);
    EXPECT_EQ(static_cast<unsigned char>(out.front()), 0);
    EXPECT_EQ(static_cast<unsigned char>(out.back()), 255);
    EXPECT_EQ(static_cast<unsigned char>(out[500]), 127);
    std::vector<short> wide(1000, -1);
    buf2DispShort(wide.data(), ramp.data(), 1000);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(wide[i], static_cast<unsigned char>(out[i]));

    std::vector<float> constant(10, 2.0f);
    std::vector<char> untouched(10, 'q');
    // An input with no spread leaves the output untouched.
    buf2Disp(untouched.data(), constant.data(), 10);
    EXPECT_EQ(untouched, std::vector<char>(10, 'q'));
}

TEST(FuncReferences, ApplyRefCorrectsAsAsked) {
    struct Case {
        bool bDark, bGain, useDark, useGain, result;
        float expected;
    } cases[] = {
        {true, true, true, true, true, (10 - 4) * 0.5f}, {false, true, true, true, true, 10 * 0.5f},
        {true, false, true, true, true, 10 - 4},         {false, false, false, false, true, 10},
        {true, false, false, true, false, 10},           {false, true, true, false, false, 10},
    };
    // Every case starts from img 10, dark 4 and gain 0.5. Dark is subtracted before gain
    // multiplies, giving (10 - 4) * 0.5 = 3. A flag set without its reference makes the call
    // return false and leaves img at 10.
    for (const Case& c : cases) {
        float img = 10, dark = 4, gain = 0.5f;
        EXPECT_EQ(
            ApplyRef(&img, c.bDark, c.useDark ? &dark : nullptr, c.bGain, c.useGain ? &gain : nullptr, 1),
            c.result);
        EXPECT_EQ(img, c.expected);
    }
    // A null image fails even when nothing is asked.
    EXPECT_FALSE(ApplyRef(nullptr, false, nullptr, false, nullptr, 1));
}

TEST(FuncReferences, ReadRefReturnsSectionZeroOfAMatchingFile) {
    rawmrc::TempDir dir;
    // A mode-1 section of 3 x 2 shorts. The stored bytes FF FF read back as -1, so the shorts are
    // signed.
    Bytes file = rawmrc::join(rawmrc::header(3, 2, 1, 1, 0), {1, 0, 2, 0, 3, 0, 0xFF, 0xFF, 5, 0, 6, 0});
    rawmrc::writeFile(dir.file("ref.mrc"), file);
    float* ref = ReadRef(dir.file("ref.mrc").c_str(), 3, 2);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(std::vector<float>(ref, ref + 6), (std::vector<float>{1, 2, 3, -1, 5, 6}));
    delete[] ref;
    // Sizes swapped to 2 x 3 do not match the file, and ReadRef returns null.
    EXPECT_EQ(ReadRef(dir.file("ref.mrc").c_str(), 2, 3), nullptr);
    EXPECT_EQ(ReadRef(dir.file("missing.mrc").c_str(), 3, 2), nullptr);
    // Dropping the last byte leaves the section one byte short, which ReadRef rejects.
    file.pop_back();
    rawmrc::writeFile(dir.file("short.mrc"), file);
    EXPECT_EQ(ReadRef(dir.file("short.mrc").c_str(), 3, 2), nullptr);
}

TEST(FuncReferences, Buf2mrcWritesAFloatFile) {
    rawmrc::TempDir dir;
    float data[] = {1, 2, 3, 4};
    // The file holds four floats after the 1024-byte header. The header field at offset 8 (nz)
    // reads 2 and the one at offset 12 reads mode 2, and the last float, 4, sits at 1024 + 12.
    buf2mrc(dir.file("b.mrc").c_str(), data, 2, 1, 2);
    Bytes b = rawmrc::readFile(dir.file("b.mrc"));
    ASSERT_EQ(b.size(), 1024u + 16);
    EXPECT_EQ(rawmrc::getI32(b, 8), 2);
    EXPECT_EQ(rawmrc::getI32(b, 12), 2);
    EXPECT_EQ(rawmrc::getF32(b, 1024 + 12), 4.0f);
}

TEST(FuncCrop, VerifyCropSize) {
    struct Case {
        int nx, ny, x0, y0;
        DIM size;
        int bin;
        DIM expected;
    } cases[] = {
        {100, 80, 10, 10, DIM(0, 0), 4, DIM(88, 64)}, {100, 80, 100, 10, DIM(0, 0), 4, DIM(0, 0)},
        {100, 80, -1, 10, DIM(0, 0), 1, DIM(0, 0)},   {100, 80, 10, 80, DIM(0, 0), 1, DIM(0, 0)},
        {100, 80, 10, 10, DIM(0, 0), 0, DIM(0, 0)},   {100, 80, 0, 0, DIM(50, 500), 1, DIM(50, 80)},
        {100, 80, 0, 0, DIM(37, 21), 2, DIM(36, 20)}, {100, 80, 0, 0, DIM(0, 0), 100, DIM(0, 0)},
    };
    // A zero size asks for everything from the origin to the edge. In these cases the size is
    // clipped to the image and rounded down to a multiple of 2 * bin: from (10, 10) with bin 4, 90
    // x 70 becomes 88 x 64, and 37 x 21 with bin 2 becomes 36 x 20. An origin outside the image,
    // bin 0, or a size that rounds to nothing gives 0 x 0.
    for (const Case& c : cases) {
        DIM size = c.size;
        DIM result = verifyCropSize(c.nx, c.ny, c.x0, c.y0, size, c.bin);
        EXPECT_EQ(result, c.expected);
        // When the crop is possible, size receives the corrected size.
        if (c.expected != 0) {
            EXPECT_EQ(size, c.expected);
        }
    }
}

TEST(FuncCrop, CopiesTheRegionPackedOrInFFTLayout) {
    std::vector<float> img(10 * 8);
    std::iota(img.begin(), img.end(), 0.0f);
    DIM size(4, 2);
    std::vector<float> packed(8, -1);
    // In a 10-wide ramp, origin (3, 5) starts at 5 * 10 + 3 = 53. crop2fft pads each row to 4 + 2
    // floats and leaves the two pad floats as they were.
    EXPECT_EQ(crop(img.data(), DIM(10, 8), packed.data(), 3, 5, size, 1), DIM(4, 2));
    EXPECT_EQ(packed, (std::vector<float>{53, 54, 55, 56, 63, 64, 65, 66}));
    std::vector<float> fft(12, -1);
    EXPECT_EQ(crop2fft(img.data(), DIM(10, 8), fft.data(), 3, 5, size, 1), DIM(4, 2));
    EXPECT_EQ(fft, (std::vector<float>{53, 54, 55, 56, -1, -1, 63, 64, 65, 66, -1, -1}));
    // A null destination gives 0 x 0.
    EXPECT_EQ(crop(img.data(), DIM(10, 8), nullptr, 3, 5, size, 1), DIM(0, 0));
    std::vector<float> back(8);
    // fft2buf drops the padding and buf2fft adds it back, leaving the pad floats alone.
    fft2buf(back.data(), fft.data(), DIM(4, 2));
    EXPECT_EQ(back, packed);
    std::vector<float> again(12, -2);
    buf2fft(back.data(), again.data(), DIM(4, 2));
    EXPECT_EQ(again, (std::vector<float>{53, 54, 55, 56, -2, -2, 63, 64, 65, 66, -2, -2}));
}

TEST(FuncLayout, ModulusDisplayPutsZeroFrequencyInTheCentre) {
    const DIM d(4, 4);
    std::vector<float> half(4 * 3);
    std::iota(half.begin(), half.end(), 1.0f);  // row r, column j holds 3r + j + 1
    std::vector<float> full(4 * 6, 0);
    // A 4 x 4 transform keeps 4 rows of 4 / 2 + 1 = 3 values, and the display holds 4 rows of 4 +
    // 2 floats.
    FFTModulusToDispBuf(half.data(), full.data(), d);
    auto at = [&](int row, int col) { return full[row * 6 + col]; };
    EXPECT_EQ(at(2, 2), 1.0f);  // row 0 moved down by half
    EXPECT_EQ(at(3, 4), 6.0f);
    EXPECT_EQ(at(0, 3), 8.0f);  // row 2 moved to the top
    // The left half mirrors the right through the centre, with (i, j) matching (4 - i, 4 - j). Row
    // 0, which has no mirror partner there, copies row 1 in those columns.
    for (int i = 1; i < 4; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(at(i, j), at(4 - i, 4 - j));
    EXPECT_EQ(at(0, 0), at(1, 0));
    EXPECT_EQ(at(0, 1), at(1, 1));
}

TEST(FuncLayout, LogDisplayMirrorsAroundTheCentre) {
    const int n = 4;
    std::vector<float> modulus(4 * 3);
    std::iota(modulus.begin(), modulus.end(), 100.0f);
    std::vector<float> out(16, -1);
    // Each shown value is log(1 + 5e-5 * modulus), with zero frequency moved to the centre.
    FFTDataToLogDisp(modulus.data(), out.data(), n);
    auto shown = [](float x) { return std::log(1.0f + 5e-5f * x); };
    EXPECT_FLOAT_EQ(out[2 * 4 + 2], shown(modulus[0]));          // zero frequency in the centre
    EXPECT_FLOAT_EQ(out[3 * 4 + 3], shown(modulus[1 * 3 + 1]));  // input row 1 -> row 3 right
    EXPECT_FLOAT_EQ(out[1 * 4 + 1], shown(modulus[1 * 3 + 1]));  // and its mirror on row 1 left
    EXPECT_FLOAT_EQ(out[1 * 4 + 3], shown(modulus[3 * 3 + 1]));  // input row 3 -> row 1 right
    // Column 0 of every row repeats column 1.
    for (int r = 0; r < n; ++r) EXPECT_EQ(out[r * 4], out[r * 4 + 1]);
}

TEST(FuncSpectrum, CosineMaskFallsToZeroAtHalfTheSize) {
    const int n = 8;
    std::vector<std::complex<float>> spec(n * 5, {2.0f, 1.0f});
    // An 8-point spectrum keeps 5 complex values per row.
    cosmask2d(spec.data(), n);
    EXPECT_EQ(spec[0], std::complex<float>(2.0f, 1.0f));
    // Frequency 1 gets a weight of 0.5 cos(pi / 4) + 0.5, about 0.854, and frequency 4 = n / 2
    // gets 0. Point (1, 1) gets the same weight as frequency 1 on a single axis.
    float weight = 0.5f * std::cos(static_cast<float>(M_PI) / 4) + 0.5f;
    EXPECT_NEAR(spec[1 * 5 + 1].real(), 2.0f * weight, 1e-6);
    EXPECT_EQ(spec[0 * 5 + 4], std::complex<float>(0.0f, 0.0f));
    EXPECT_EQ(spec[4 * 5 + 0], std::complex<float>(0.0f, 0.0f));
    EXPECT_NEAR(spec[7 * 5 + 0].real(), 2.0f * weight, 1e-6);  // row 7 is frequency -1
}

TEST(FuncSpectrum, PhaseRampShiftsTheImage) {
    const DIM d(8, 8);
    std::vector<float> buf(8 * 10, 0.0f);
    buf[3 * 10 + 4] = 1.0f;
    fft2d(buf.data(), d);
    // The point at x 4, y 3 ends at x 6, y 4, so arguments of -2 and -1 move it by +2 and +1.
    // Dividing by 64 = 8 * 8 undoes the gain of the unnormalised pair of transforms.
    shift2d_phase(buf.data(), d, -2.0f, -1.0f);
    ifft2d(buf.data(), d);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_NEAR(buf[y * 10 + x] / 64, (y == 4 && x == 6) ? 1.0f : 0.0f, 1e-4) << x << "," << y;
}

TEST(FuncSpectrum, NoiseBoxIsRemovedFromEveryMap) {
    const int size = 8, r = 2;  // box rows and columns 3..5
    std::vector<float> maps(2 * 64);
    std::iota(maps.begin(), maps.end(), 0.0f);
    std::vector<float> before = maps;
    // The box is the 3 x 3 rows and columns 3..5 around the centre. Inside it, each of the two
    // maps loses the mean of both maps at that pixel; outside it, nothing changes. A radius of 0,
    // -1 or 6 leaves every map as it was.
    rmNoiseCC(maps.data(), size, 2, r);
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                int i = c * 64 + y * 8 + x;
                bool inBox = y >= 3 && y <= 5 && x >= 3 && x <= 5;
                float average = (before[y * 8 + x] + before[64 + y * 8 + x]) / 2;
                EXPECT_FLOAT_EQ(maps[i], inBox ? before[i] - average : before[i]);
            }
    for (int bad : {0, -1, 6}) {
        std::vector<float> same = before;
        rmNoiseCC(same.data(), size, 2, bad);
        EXPECT_EQ(same, before) << bad;
    }
}

// cos(2 pi x / 8) on 8 x 8, Fourier-binned to 4 x 4, is cos(2 pi x / 4): 1, 0, -1, 0 on every row.
TEST(FuncBinning, FourierBinningKeepsTheLowFrequencies) {
    std::vector<float> packed(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) packed[y * 8 + x] = std::cos(2 * static_cast<float>(M_PI) * x / 8);
    std::vector<float> img(8 * 10);
    // buf2fft gives each 8-float row the 2 pad floats of the FFT layout.
    buf2fft(packed.data(), img.data(), DIM(8, 8));
    std::vector<char> out(16, 'q');
    BinFFTDispBufToChar(out.data(), 4, img.data(), DIM(8, 8));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<unsigned char>(out[i]), kCosineLevels[i % 4]) << i;

    // img is laid out again from packed so the short version starts from the same input.
    buf2fft(packed.data(), img.data(), DIM(8, 8));
    std::vector<short> wide(16, -1);
    BinFFTDispBufToChar(wide.data(), 4, img.data(), DIM(8, 8));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(wide[i], static_cast<unsigned char>(out[i]));

    std::vector<char> untouched(256, 'q');
    // Binning 8 x 8 up to 16 asks for more than the image holds, so out stays untouched.
    BinFFTDispBufToChar(untouched.data(), 16, img.data(), DIM(8, 8));
    EXPECT_EQ(untouched, std::vector<char>(256, 'q'));
}

TEST(FuncBinning, SpectrumToDisplayLeavesTheSpectrumAsItWas) {
    std::vector<float> packed(16);
    for (int i = 0; i < 16; ++i) packed[i] = std::cos(2 * static_cast<float>(M_PI) * (i % 4) / 4);
    std::vector<float> spec(4 * 6);
    buf2fft(packed.data(), spec.data(), DIM(4, 4));
    fft2d(spec.data(), DIM(4, 4));
    std::vector<float> kept = spec;
    std::vector<short> out(16, -1);
    // The display shows the cosine whose spectrum this is, as levels 255, 127, 0, 127 on every
    // row, and leaves spec unchanged.
    DispFFTToDispShort(out.data(), spec.data(), 4);
    EXPECT_EQ(spec, kept);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], kCosineLevels[i % 4]) << i;
}

}  // namespace
