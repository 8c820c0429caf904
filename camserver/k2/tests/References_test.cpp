/*
 * Checks TV reference files and the arithmetic behind dark and gain references. SaveTvReference
 * writes a one-section MRC of 4-byte floats (mode 2) whose header statistics are taken from the
 * caller, not computed. LoadTvReference returns the width, height and pixels, or nothing plus a
 * reason in its string argument. AverageDark turns a summed dark into its mean frame in place.
 * GainFromBright derives a gain map from a bright sum, a frame count and that dark.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "camserver/k2/TvReferences.h"
#include "mrc/mrc.h"
#include "testsupport/SyntheticImage.h"

namespace {

TEST(TvReferenceFile, RoundTripsWithItsStatistics) {
    TemporaryFolder folder;
    // The header statistics go in as given: 3.5 becomes the mean, 1 the minimum and 6 the maximum.
    // They agree with the pixels, since 21 / 6 = 3.5.
    const TvReference reference{3, 2, {1, 2, 3, 4, 5, 6}};
    ASSERT_TRUE(SaveTvReference(folder.File("K2TVDarkRef.mrc"), reference, {3.5, 1, 6}));
    MRC file(folder.File("K2TVDarkRef.mrc").c_str(), "rb");
    EXPECT_EQ(file.getMode(), 2);
    EXPECT_EQ(file.getNz(), 1);
    EXPECT_EQ(file.getMin(), 1.0f);
    EXPECT_EQ(file.getMax(), 6.0f);
    EXPECT_EQ(file.getMean(), 3.5f);
    std::string why;
    const auto loaded = LoadTvReference(folder.File("K2TVDarkRef.mrc"), &why);
    ASSERT_TRUE(loaded) << why;
    EXPECT_EQ(loaded->width, 3);
    EXPECT_EQ(loaded->height, 2);
    EXPECT_EQ(loaded->pixels, reference.pixels);
}

// Files the loader refuses: a missing one, a short header, a size beyond the file, a mode other than 2.
TEST(TvReferenceFile, RefusesBrokenFiles) {
    TemporaryFolder folder;
    const std::string good = folder.File("good.mrc");
    // A valid 4 x 4 file of ones with empty statistics; every broken file below is a copy or a cut
    // of its bytes.
    ASSERT_TRUE(SaveTvReference(good, {4, 4, std::vector<float>(16, 1.0f)}, {}));
    std::vector<char> bytes(std::filesystem::file_size(good));
    std::ifstream(good, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    auto write = [&](const std::string& name, std::vector<char> content) {
        std::ofstream(folder.File(name), std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        return folder.File(name);
    };
    // Overwrites one 4-byte integer in a copy of the good file. The MRC header keeps the width at
    // offset 0, the height at 4 and the mode at 12.
    auto withInt = [&](size_t offset, int32_t value) {
        auto copy = bytes;
        std::memcpy(copy.data() + offset, &value, 4);
        return copy;
    };
    // The cases in order: a missing file, 500 bytes (less than a header), pixel data 4 bytes
    // short, a width of 5000 that the file cannot hold, mode 1, and a height of -4.
    const std::string broken[] = {folder.File("missing.mrc"),
                                  write("short.mrc", {bytes.begin(), bytes.begin() + 500}),
                                  write("cut.mrc", {bytes.begin(), bytes.end() - 4}),
                                  write("wide.mrc", withInt(0, 5000)),
                                  write("mode1.mrc", withInt(12, 1)),
                                  write("negative.mrc", withInt(4, -4))};
    for (const std::string& path : broken) {
        std::string why;
        EXPECT_FALSE(LoadTvReference(path, &why)) << path;
        // Every refusal must also explain itself, not just return nothing.
        EXPECT_FALSE(why.empty());
    }
}

TEST(TvReferenceFile, AnUnwritableFileLeavesTheOldOne) {
    TemporaryFolder folder;
    EXPECT_FALSE(SaveTvReference(folder.File("no/such/folder/K2TVGainRef.mrc"), {1, 1, {1.0f}}, {}));
    EXPECT_FALSE(
        SaveTvReference(folder.File("bad.mrc"), {2, 2, {1.0f}}, {}));  // pixels do not match the size
    EXPECT_FALSE(std::filesystem::exists(folder.File("bad.mrc")));
}

TEST(References, DarkIsTheMeanFrame) {
    TvReference sum{2, 1, {10, 30}};
    // The sum covers 10 frames, so 10 / 10 = 1 and 30 / 10 = 3. The statistics describe the
    // averaged pixels: mean (1 + 3) / 2 = 2.
    const ReferenceStats stats = AverageDark(sum, 10);
    EXPECT_EQ(sum.pixels, (std::vector<float>{1, 3}));
    EXPECT_EQ(stats.min, 1.0f);
    EXPECT_EQ(stats.max, 3.0f);
    EXPECT_EQ(stats.mean, 2.0);
}

TEST(References, GainIsTheMeanOverEachPixelOfBrightMinusDark) {
    const TvReference dark{4, 1, {1, 1, 1, 1}};
    TvReference gain;
    // Bright sums of 2 frames: b = 2, 4, 1 (dark) -> 0, 6.
    const GainStats stats = GainFromBright({4, 1, {6, 10, 2, 14}}, 2, dark, gain);
    EXPECT_EQ(stats.bright.mean, 3.0);
    EXPECT_EQ(stats.bright.min, 0.0f);
    EXPECT_EQ(stats.bright.max, 6.0f);
    EXPECT_EQ(gain.pixels, (std::vector<float>{1.5f, 0.75f, 0.0f, 0.5f}));
    EXPECT_EQ(stats.gainMin, 0.5f);
    EXPECT_EQ(stats.gainMax, 1.5f);
    EXPECT_DOUBLE_EQ(stats.gainMean, 2.75 / 4);
    // A bright equal to the dark everywhere: zeros, 1000, -1000, 0.
    const GainStats flat = GainFromBright({4, 1, {2, 2, 2, 2}}, 2, dark, gain);
    EXPECT_EQ(gain.pixels, std::vector<float>(4, 0.0f));
    EXPECT_EQ(flat.gainMin, 1000.0f);
    EXPECT_EQ(flat.gainMax, -1000.0f);
    EXPECT_EQ(flat.gainMean, 0.0);
}

}  // namespace
