/*
 * Checks ReadBinned on files written by the test helpers. It covers the binned size across trims,
 * binnings and modes, and the exact block means. It checks bit-for-bit agreement with a plain
 * row-order sum on sections larger than one read. It also checks that headers the file cannot back
 * give no image, without memory for their claim being taken.
 */
#include "ctfserver/ReadBinned.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "testsupport/OrvaneTest.h"

namespace {

// Opens path for reading and passes its size on disk as fileSize, then closes the file again; an
// open that does not return 1 gives no image.
std::optional<BinnedImage> Bin(const std::string& path, int32_t b, float trim) {
    MRC file;
    if (file.open(path.c_str(), "rb") != 1) return std::nullopt;
    auto image = ReadBinned(file, b, trim, static_cast<int64_t>(std::filesystem::file_size(path)));
    file.close();
    return image;
}

// One size check: the header's nx, ny and mode, the binning and trim passed in, and the binned
// width and height expected.
struct SizeCase {
    int32_t nx, ny, mode, binning;
    float trim;
    int32_t width, height;  // 0: no image
};

TEST(ReadBinned, TrimsAndBinsToWholeMultiplesOfTwiceTheBinning) {
    // Worked case: 4096 x 40 by 4 with 10 % trim cuts round(409.6) = 410 and 4 pixels per side.
    // That leaves 3276 and 32, whose largest multiples of 8 are 3272 and 32, giving 818 x 8.
    const SizeCase cases[] = {
        {4096, 4096, 1, 4, 0.0f, 1024, 1024},  // the default run
        {4096, 40, 1, 4, 10.0f, 818, 8},       // margins 410 and 4
        {100, 12, 2, 3, 0.0f, 32, 4},          // the last 4 columns dropped
        {7, 4, 2, 2, 0.0f, 2, 2},
        {6, 4, 2, 2, 0.0f, 2, 2},
        {3, 8, 2, 1, 0.0f, 0, 0},              // 2 columns used: too few
        {1000, 1000, 1, 8, 49.0f, 2, 2},       // 20 pixels left, 16 used
        {1000, 1000, 1, 12, 49.0f, 0, 0},      // 20 pixels left, none used
        {3838, 3710, 1, 2, 0.0f, 1918, 1854},  // not square
        {64, 64, 0, 2, 0.0f, 0, 0},            // modes other than 1 and 2
        {64, 64, 5, 2, 0.0f, 0, 0},
        {64, 64, 6, 2, 0.0f, 0, 0},
        {64, 64, 2, 0, 0.0f, 0, 0},  // binning below 1
        {64, 64, 2, -2, 0.0f, 0, 0},
    };
    TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << " mode " << c.mode << " bin " << c.binning
                                        << " trim " << c.trim);
        // Bytes per pixel of the raw data written: 2 for mode 1, 1 for mode 0, 4 for every other
        // mode. The data is nx × ny of these, so the valid modes are not refused for a short file.
        const int word = c.mode == 1 ? 2 : c.mode == 0 ? 1 : 4;
        const std::string path = folder.File("size.mrc");
        WriteRawMrc(path, c.nx, c.ny, c.mode, static_cast<size_t>(c.nx) * c.ny * word);
        auto image = Bin(path, c.binning, c.trim);
        // A width of 0 in the table marks a case that must give no image; its height is not looked
        // at.
        if (c.width == 0) {
            EXPECT_FALSE(image);
            continue;
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(image->pixels.size(), static_cast<size_t>(c.width) * c.height);
    }
}

TEST(ReadBinned, EachBinnedPixelIsTheMeanOfItsBlockInsideTheTrim) {
    TemporaryFolder folder;
    // 10 x 10, pixel (x, y) = 10 y + x; trim 10 % leaves a margin of 1 and 8 used pixels each way.
    std::vector<float> pixels(100);
    for (int i = 0; i < 100; ++i) pixels[i] = static_cast<float>(i);
    ASSERT_TRUE(WriteMrc(folder.File("float.mrc"), 10, 10, 2, pixels, 1.0f));
    auto image = Bin(folder.File("float.mrc"), 2, 10.0f);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 4);
    ASSERT_EQ(image->height, 4);
    // Binned pixel 0 is the block at x, y = 1..2. Pixel 3 is the block at x = 7..8 in the first
    // row of blocks, and pixel 15 is the last block, at 7..8 each way.
    EXPECT_FLOAT_EQ(image->pixels[0], (11 + 12 + 21 + 22) / 4.0f);
    EXPECT_FLOAT_EQ(image->pixels[3], (17 + 18 + 27 + 28) / 4.0f);
    EXPECT_FLOAT_EQ(image->pixels[15], (77 + 78 + 87 + 88) / 4.0f);

    // Signed 16-bit pixels, the most negative among them, binned by 3.
    std::vector<float> shorts(36, 9.0f);
    shorts[0] = -32768.0f;
    ASSERT_TRUE(WriteMrc(folder.File("short.mrc"), 6, 6, 1, shorts, 1.0f));
    image = Bin(folder.File("short.mrc"), 3, 0.0f);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 2);
    // 6 x 6 by 3 uses all 6 pixels each way, giving 2 x 2. Block 0 holds -32768 and eight 9s, mean
    // -32768 / 9 + 8; block 3 holds only 9s.
    EXPECT_FLOAT_EQ(image->pixels[0], -32768.0f / 9 + 8 * 1.0f);
    EXPECT_FLOAT_EQ(image->pixels[3], 9.0f);
}

// Sections larger than one read of the file, each pixel added as value / b² in row order, x fastest: the
// result must be the very floats of that plain sum.
TEST(ReadBinned, LargeSectionsGiveTheFloatsOfThePlainRowOrderSum) {
    struct LargeCase {
        int32_t nx, ny, mode, binning;
        float trim;
    };
    const LargeCase cases[] = {
        {1200, 1000, 2, 3, 5.0f},  // a block area that is no power of two
        {2050, 1100, 1, 4, 0.0f},  // signed 16-bit, some columns dropped
        {70000, 20, 2, 4, 0.0f},   // one row of blocks larger than a read
        {4096, 600, 2, 1, 10.0f},
    };
    TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.nx << " x " << c.ny << " mode " << c.mode << " bin " << c.binning);
        std::vector<float> pixels(static_cast<size_t>(c.nx) * c.ny);
        // A fixed linear congruential generator gives the same pixels on every run. Mode 1 takes
        // the upper 16 bits as a signed short; mode 2 spreads the upper 24 bits over about -8000
        // to 8777.
        uint32_t state = 12345;
        for (float& p : pixels) {
            state = state * 1664525u + 1013904223u;
            p = c.mode == 1 ? static_cast<float>(static_cast<int16_t>(state >> 16))
                            : static_cast<float>(state >> 8) * 0.001f - 8000.0f;
        }
        const std::string path = folder.File("large.mrc");
        ASSERT_TRUE(WriteMrc(path, c.nx, c.ny, c.mode, pixels, 1.0f));
        auto image = Bin(path, c.binning, c.trim);
        ASSERT_TRUE(image);

        const int32_t b = c.binning;
        // Computes the expected size independently of ReadBinned: each margin is the trim share of
        // the side rounded to nearest, and the used area is the largest multiple of 2b left. For
        // 1200 x 1000 by 3 at 5 %, that is margins 60 and 50, used 1080 x 900, image 360 x 300.
        const auto fx = static_cast<int32_t>(c.trim * 0.01 * c.nx + 0.5000001);
        const auto fy = static_cast<int32_t>(c.trim * 0.01 * c.ny + 0.5000001);
        const int32_t usedWidth = 2 * b * ((c.nx - 2 * fx) / (2 * b)),
                      usedHeight = 2 * b * ((c.ny - 2 * fy) / (2 * b));
        ASSERT_EQ(image->width, usedWidth / b);
        ASSERT_EQ(image->height, usedHeight / b);
        // Each pixel adds value / b² to its block in row order, x fastest. Float sums depend on
        // their order, so only that order yields these exact floats.
        std::vector<float> expected(image->pixels.size(), 0.0f);
        const auto area = static_cast<float>(b * b);
        for (int32_t y = fy; y < fy + usedHeight; ++y) {
            for (int32_t x = fx; x < fx + usedWidth; ++x) {
                expected[static_cast<size_t>((y - fy) / b) * image->width + (x - fx) / b] +=
                    pixels[static_cast<size_t>(y) * c.nx + x] / area;
            }
        }
        // Counts the pixels that are not bit-equal, so a mismatch is reported once as a count
        // rather than once per pixel.
        size_t differing = 0;
        for (size_t i = 0; i < expected.size(); ++i) differing += image->pixels[i] != expected[i];
        EXPECT_EQ(differing, 0u);
    }
}

TEST(ReadBinned, AHeaderLargerThanItsFileGivesNoImage) {
    TemporaryFolder folder;
    const std::string huge = folder.File("huge.mrc");
    WriteRawMrc(huge, 20000, 20000, 2, 500);  // claims 1.6 GB
    EXPECT_FALSE(Bin(huge, 4, 0.0f));
    const std::string shortFile = folder.File("short.mrc");
    WriteRawMrc(shortFile, 64, 64, 2, 64 * 64 * 4 - 1);  // one byte short
    EXPECT_FALSE(Bin(shortFile, 2, 0.0f));
    const std::string noSections = folder.File("nosections.mrc");
    WriteRawMrc(noSections, 20000, 20000, 2, 500);
    {
        std::fstream patch(noSections, std::ios::in | std::ios::out | std::ios::binary);
        // Offset 8 is the third header word, nz; setting it to 0 leaves the header with no
        // sections at all.
        patch.seekp(8);
        const char zero[4] = {};
        patch.write(zero, 4);  // nz = 0
    }
    // Peak resident size is read around the two oversized headers. ru_maxrss is in kilobytes on
    // Linux, so a rise under 100 MB shows the 1.6 GB claim was never allocated.
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    EXPECT_FALSE(Bin(noSections, 4, 0.0f));
    EXPECT_FALSE(Bin(huge, 4, 0.0f));
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "kilobytes allocated for a header's claim";
    MRC closed;
    // An MRC object that was never opened, with fileSize 0, also gives no image.
    EXPECT_FALSE(ReadBinned(closed, 2, 0.0f, 0));
}

}  // namespace
