// The movie file: header, frame records, row order, frames past the records' room, and the refusals.

#include "plugin/movie/MrcStackWriter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <vector>

#include "mrc/mrc.h"
#include "plugin/movie/tests/support/MovieBytes.h"
#include "testsupport/FileDigest.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/MountedFolder.h"

namespace {

namespace fs = std::filesystem;

// The writer refuses to open below 6 * kGiB of free space, so the figures here are chosen around
// that floor.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// A free-space function that reports `bytes` for any folder. Each test picks the figure that Open
// compares with its 6 GiB floor, whatever disk the test runs on.
MrcStackWriter::FreeSpace FreeBytes(std::uint64_t bytes) {
    return [bytes](const fs::path&) { return std::optional<std::uint64_t>(bytes); };
}

using movie_test::At;
using movie_test::ReadAll;

class MovieWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folders. remove_all first clears a folder left by an earlier run that had the
        // same id.
        folder = fs::temp_directory_path() / ("movie-writer-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Frame k of nx x ny: row r holds k * 1000 + r * 10 + column.
    static std::vector<float> Frame(int nx, int ny, int k) {
        // Each value is exact in float for the sizes used, e.g. Frame(5, 3, 2) puts 2014 at row 1,
        // column 4; even frame 1029 of the long test stays below 2^24.
        std::vector<float> v(static_cast<std::size_t>(nx) * ny);
        for (int r = 0; r < ny; ++r)
            for (int c = 0; c < nx; ++c) v[r * nx + c] = static_cast<float>(k * 1000 + r * 10 + c);
        return v;
    }

    fs::path folder;
};

TEST_F(MovieWriterTest, HeaderRecordsAndFramesLastRowFirst) {
    const int nx = 5, ny = 3, frames = 4;
    const fs::path path = folder / "movie.mrc";
    MrcStackWriter writer(FreeBytes(100 * kGiB));
    ASSERT_TRUE(writer.Open(path.string()));
    writer.SetMode(2);
    writer.SetSize(nx, ny);
    writer.SetExposure(0.25f);
    std::vector<double> means;
    for (int k = 0; k < frames; ++k) {
        const auto frame = Frame(nx, ny, k);
        means.push_back(std::accumulate(frame.begin(), frame.end(), 0.0) / frame.size());
        writer.SetData(frame.data());
        ASSERT_TRUE(writer.WriteFrame(k));
    }
    writer.Close();

    const auto bytes = ReadAll(path);
    // 132096 is the 1024-byte header plus 131072 bytes of records; four frames of 5 x 3 floats add
    // 4 * 60 = 240 bytes.
    ASSERT_EQ(bytes.size(), 132096u + frames * nx * ny * 4);
    // The first ten MRC words are nx, ny, nz, mode, the three starts and the three sampling
    // counts. nz is the number of frames written.
    const std::vector<std::int32_t> ints = {nx, ny, frames, 2, 0, 0, 0, 1, 1, 1};
    for (std::size_t i = 0; i < ints.size(); ++i) EXPECT_EQ(At<std::int32_t>(bytes, 4 * i), ints[i]) << i;
    for (std::size_t offset : {40, 44, 48}) EXPECT_EQ(At<float>(bytes, offset), 0.0f);
    for (std::size_t offset : {52, 56, 60, 184, 188, 192}) EXPECT_EQ(At<float>(bytes, offset), 90.0f);
    // Words 17 to 19 map columns, rows and sections to axes 1, 2 and 3.
    EXPECT_EQ(At<std::int32_t>(bytes, 64), 1);
    EXPECT_EQ(At<std::int32_t>(bytes, 68), 2);
    EXPECT_EQ(At<std::int32_t>(bytes, 72), 3);
    EXPECT_EQ(At<float>(bytes, 76), 0.0f);
    // The maximum comes from frame 3, row 2, column 4: 3 * 1000 + 2 * 10 + 4 = 3024.
    EXPECT_EQ(At<float>(bytes, 80), 3024.0f);
    // The header mean is the mean of the per-frame means; the frames are all the same size, so it
    // equals the mean of all their pixels.
    EXPECT_NEAR(At<float>(bytes, 84), std::accumulate(means.begin(), means.end(), 0.0) / frames, 1e-3);
    EXPECT_EQ(At<std::int32_t>(bytes, 88), 0);
    // Word 24 holds the extended header's byte count, which a reader needs to find the first
    // frame.
    EXPECT_EQ(At<std::int32_t>(bytes, 92), 131072);
    EXPECT_EQ(At<std::int16_t>(bytes, 96), -16224);
    EXPECT_EQ(At<std::int16_t>(bytes, 128), 0);
    EXPECT_EQ(At<std::int16_t>(bytes, 130), 32);
    EXPECT_EQ(At<std::int16_t>(bytes, 132), 1);
    EXPECT_EQ(At<std::int16_t>(bytes, 160), 5);
    // Every byte of the main header from 196 on stays zero.
    for (std::size_t offset = 196; offset < 1024; ++offset) ASSERT_EQ(bytes[offset], 0) << offset;

    for (int k = 0; k < frames; ++k) {
        const std::size_t record = 1024 + 128 * k;
        for (int f = 0; f < 32; ++f) {
            // SetExposure is called once, before the loop, and the exposure goes into the record
            // of the next frame written. So only frame 0's record holds 0.25, and the later
            // records keep 0 there.
            const float expected = f == 8   ? (k == 0 ? 0.25f : 0.0f)
                                   : f == 9 ? static_cast<float>(means[k])
                                            : 0;
            EXPECT_EQ(At<float>(bytes, record + 4 * f), expected) << k << " " << f;
        }
        // The file's first row is the frame's last.
        const std::size_t data = 132096 + static_cast<std::size_t>(k) * nx * ny * 4;
        // The first stored value of frame k is its last row, column 0: for k = 1 that is 1000 + 20
        // = 1020.
        EXPECT_EQ(At<float>(bytes, data), k * 1000 + (ny - 1) * 10);
        // The last stored row is the frame's row 0; its column 1 holds k * 1000 + 1.
        EXPECT_EQ(At<float>(bytes, data + (ny - 1) * nx * 4 + 4), k * 1000 + 1);
    }
    // The record just past the last frame written stays zero.
    EXPECT_EQ(At<float>(bytes, 1024 + 128 * frames + 4 * 9), 0.0f);

    // Our MRC class reads it as a stack of float sections with the extended header skipped.
    MRC mrc;
    ASSERT_EQ(mrc.open(path.c_str(), "rb"), 1);
    EXPECT_EQ(mrc.getNx(), nx);
    EXPECT_EQ(mrc.getNz(), frames);
    EXPECT_EQ(mrc.getSymdatasize(), 131072);
    std::vector<float> section(nx * ny);
    // Section 2 read back begins with frame 2's last row: 2000 + 2 * 10 = 2020.
    ASSERT_EQ(mrc.read2DIm_32bit(section.data(), 2), nx * ny * 4);
    EXPECT_EQ(section[0], 2000 + (ny - 1) * 10);
    mrc.close();
}

TEST_F(MovieWriterTest, FramesPastTheRecordsKeepTheirDataAndLeaveFrameZeroAlone) {
    // 1030 frames run past the 1024 records, so frames 1024 to 1029 have no record slot.
    const int nx = 4, ny = 4, frames = 1030;
    const fs::path path = folder / "long.mrc";
    MrcStackWriter writer(FreeBytes(100 * kGiB));
    ASSERT_TRUE(writer.Open(path.string()));
    writer.SetSize(nx, ny);
    writer.SetExposure(0.1f);
    for (int k = 0; k < frames; ++k) {
        const auto frame = Frame(nx, ny, k);
        writer.SetData(frame.data());
        ASSERT_TRUE(writer.WriteFrame(k));
    }
    writer.Close();
    const auto bytes = ReadAll(path);
    // Each 4 x 4 float frame takes 64 bytes: 132096 + 1030 * 64 = 198016.
    ASSERT_EQ(bytes.size(), 132096u + static_cast<std::size_t>(frames) * 64);
    EXPECT_EQ(At<std::int32_t>(bytes, 8), frames);
    EXPECT_EQ(At<float>(bytes, 1024 + 4 * 8), 0.1f);
    // Frame 0 holds r * 10 + c, so its mean is the mean of the rows, 15, plus the mean of the
    // columns, 1.5.
    EXPECT_EQ(At<float>(bytes, 1024 + 4 * 9), 16.5f);  // mean of frame 0
    // The last record slot belongs to frame 1023, whose mean is 1023000 + 16.5.
    EXPECT_EQ(At<float>(bytes, 1024 + 128 * 1023 + 4 * 9), 1023016.5f);
    // A record for frame 1024 would fall on this byte, the first one of frame data. It still holds
    // frame 0's first stored value, row 3: 30.
    EXPECT_EQ(At<float>(bytes, 132096), 30.0f);  // frame 0's last row, untouched by later records
    const std::size_t last = 132096 + static_cast<std::size_t>(frames - 1) * 64;
    // Frame 1029 starts with its row 3: 1029000 + 30.
    EXPECT_EQ(At<float>(bytes, last), 1029030.0f);
}

TEST_F(MovieWriterTest, MinimumOfZeroIsKeptAndFramesLandByNumber) {
    const fs::path path = folder / "zero.mrc";
    MrcStackWriter writer(FreeBytes(100 * kGiB));
    ASSERT_TRUE(writer.Open(path.string()));
    writer.SetSize(2, 1);
    const float zeroes[] = {0.0f, 0.0f}, later[] = {3.0f, 5.0f};
    writer.SetData(later);
    // The frames go in as 2, 0, 1, so the frame count has to come from the largest number written
    // + 1, and each frame lands at the offset of its number.
    ASSERT_TRUE(writer.WriteFrame(2));
    writer.SetData(zeroes);
    ASSERT_TRUE(writer.WriteFrame(0));
    writer.SetData(later);
    ASSERT_TRUE(writer.WriteFrame(1));
    writer.Close();
    const auto bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 132096u + 3 * 8);
    EXPECT_EQ(At<std::int32_t>(bytes, 8), 3);
    // The minimum 0 comes from the all-zero frame, which was written after a frame whose least
    // value is 3, and it is kept.
    EXPECT_EQ(At<float>(bytes, 76), 0.0f);
    EXPECT_EQ(At<float>(bytes, 80), 5.0f);
    // The mean of the per-frame means: (4 + 0 + 4) / 3.
    EXPECT_NEAR(At<float>(bytes, 84), 8.0f / 3.0f, 1e-6);
    EXPECT_EQ(At<float>(bytes, 132096), 0.0f);
    // Frame 1 starts 8 bytes in; its second value is 5.
    EXPECT_EQ(At<float>(bytes, 132096 + 8 + 4), 5.0f);
}

TEST_F(MovieWriterTest, RefusedNamesLeaveTheFileSystemAsItWas) {
    const fs::path existing = folder / "existing.mrc";
    { std::ofstream(existing) << "keep me"; }
    struct Case {
        std::string name;
        std::uint64_t free;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", 100 * kGiB, "Error: Invalid file name. "},
        {(folder / "low.mrc").string(), 5 * kGiB, "Error: Free disk space is less than 6 GB. "},
        {(folder / "edge.mrc").string(), 6 * kGiB - 1, "Error: Free disk space is less than 6 GB. "},
        {".hidden.mrc", 100 * kGiB, "Error: Free disk space is less than 6 GB. "},
        {existing.string(), 100 * kGiB, "Error: Invalid file name. "},
        {(folder / "missing" / "x.mrc").string(), 100 * kGiB, "Error: Invalid file name. "},
        {"relative.mrc", 100 * kGiB, "Error: Invalid file name. "},
        {"sub/relative.mrc", 100 * kGiB, "Error: Invalid file name. "},
    };
    for (const Case& c : cases) {
        MrcStackWriter writer(FreeBytes(c.free));
        EXPECT_FALSE(writer.Open(c.name)) << c.name;
        EXPECT_EQ(writer.Error(), c.error) << c.name;
        EXPECT_FALSE(writer.IsOpen());
        const float pixel = 1.0f;
        writer.SetSize(1, 1);
        writer.SetData(&pixel);
        // With no file open, WriteFrame writes nothing and still reports success.
        EXPECT_TRUE(writer.WriteFrame(0));  // nothing open: nothing written
    }
    EXPECT_EQ(ReadAll(existing).size(), 7u);
    // Only the "keep me" file remains: no refused name left a file behind, and the existing file
    // kept its 7 bytes.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // The relative names created nothing in the working directory either.
    EXPECT_FALSE(fs::exists("relative.mrc"));
    MrcStackWriter exactly(FreeBytes(6 * kGiB));
    EXPECT_TRUE(exactly.Open((folder / "exact.mrc").string()));
}

TEST_F(MovieWriterTest, FreeSpaceIsThatOfTheTargetFoldersFileSystem) {
    fs::path asked;
    // The callback records the folder that Open asks about, then asks the real file system.
    MrcStackWriter writer([&asked](const fs::path& folder) {
        asked = folder;
        return MrcStackWriter::FileSystemFreeSpace(folder);
    });
    writer.Open((folder / "probe.mrc").string());
    // Open asks about the target file's parent folder, not about the file path.
    EXPECT_EQ(asked, folder);
    EXPECT_TRUE(MrcStackWriter::FileSystemFreeSpace(folder).has_value());
    // A folder that does not exist gives no value.
    EXPECT_FALSE(MrcStackWriter::FileSystemFreeSpace(folder / "none").has_value());
}

TEST_F(MovieWriterTest, AFailedWriteStopsTheMovie) {
    const fs::path path = folder / "big.mrc";
    MrcStackWriter writer(FreeBytes(100 * kGiB));
    ASSERT_TRUE(writer.Open(path.string()));
    writer.SetSize(64, 64);
    const std::vector<float> frame(64 * 64, 1.0f);
    writer.SetData(frame.data());
    ASSERT_TRUE(writer.WriteFrame(0));
    // The process may write no further than frame 1.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // With SIGXFSZ ignored, writing past the size limit makes the write fail rather than ending
    // the process.
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The limit allows the header, frame 0 and 100 bytes more, so frame 1 can only be partly
    // written.
    small.rlim_cur = 132096 + 64 * 64 * 4 + 100;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = writer.WriteFrame(1);
    // The limit and the signal handler are restored at once, before the expectations and any later
    // file I/O.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(writer.Error(), "Error: Failed to write the frame. ");
    EXPECT_FALSE(writer.Reason().empty());
    // A failed write also closes the file.
    EXPECT_FALSE(writer.IsOpen());
}

TEST_F(MovieWriterTest, MinimumOfFramesAllAboveZeroIsTheirLeastValue) {
    const fs::path path = folder / "positive.mrc";
    MrcStackWriter writer(FreeBytes(100 * kGiB));
    ASSERT_TRUE(writer.Open(path.string()));
    writer.SetSize(2, 1);
    const float first[] = {7.0f, 9.0f}, second[] = {4.5f, 6.0f}, third[] = {8.0f, 5.0f};
    for (const float* frame : {first, second, third}) {
        writer.SetData(frame);
        ASSERT_TRUE(writer.WriteFrame(frame == first ? 0 : frame == second ? 1 : 2));
    }
    writer.Close();
    const auto bytes = ReadAll(path);
    // 4.5 and 9 come from different frames: the minimum and the maximum are each taken over every
    // frame written.
    EXPECT_EQ(At<float>(bytes, 76), 4.5f);
    EXPECT_EQ(At<float>(bytes, 80), 9.0f);
}

// A file system of 1 MiB holds the header and three frames of 256 KiB, and part of a fourth.
class FullDiskMovieTest : public MovieWriterTest {
protected:
    void SetUp() override {
        MovieWriterTest::SetUp();
        // A 1 MiB file system; the test is skipped where mounting is not permitted.
        small = std::make_unique<MountedFolder>(1 << 20, false);
        if (!small->mounted())
            GTEST_SKIP() << "a small file system needs the right to mount: " << std::strerror(errno);
        disk = small->Path();
    }

    std::unique_ptr<MountedFolder> small;
    fs::path disk;
};

TEST_F(FullDiskMovieTest, HeaderCountsOnlyTheFramesWrittenWholeAndTheyReadBack) {
    const int side = 256;
    const fs::path path = disk / "full.mrc";
    MrcStackWriter writer(FreeBytes(100 * kGiB));
    ASSERT_TRUE(writer.Open(path.string()));
    writer.SetSize(side, side);
    std::vector<std::vector<float>> frames;
    int written = 0;
    for (int k = 0; k < 8; ++k) {
        frames.push_back(Frame(side, side, k + 1));
        writer.SetData(frames.back().data());
        if (!writer.WriteFrame(k)) break;
        ++written;
    }
    // The header plus three 256 KiB frames is 918528 bytes, which leaves less than a fourth
    // frame's 262144 bytes of the 1 MiB.
    ASSERT_EQ(written, 3);
    EXPECT_EQ(writer.Error(), "Error: Failed to write the frame. ");
    const std::size_t frameBytes = side * side * 4;
    const auto bytes = ReadAll(path);
    EXPECT_EQ(At<std::int32_t>(bytes, 8), written);
    // The file size shows that no bytes of the partial fourth frame were kept, and the header's
    // count at 8 matches.
    EXPECT_EQ(bytes.size(), 132096u + written * frameBytes);
    // The last element of Frame(side, side, k + 1) is its largest: for the third frame, 3000 +
    // 2550 + 255 = 5805.
    EXPECT_EQ(At<float>(bytes, 80), frames[written - 1].back());  // the maximum of the frames written
    MRC mrc;
    ASSERT_EQ(mrc.open(path.c_str(), "rb"), 1);
    ASSERT_EQ(mrc.getNz(), written);
    std::vector<float> section(side * side);
    for (int k = 0; k < written; ++k) {
        ASSERT_EQ(mrc.read2DIm_32bit(section.data(), k), static_cast<int>(frameBytes));
        // Stored last row first.
        for (int r = 0; r < side; ++r)
            ASSERT_EQ(section[r * side], frames[k][(side - 1 - r) * side]) << k << " " << r;
    }
    mrc.close();
}

// The bytes of movie files, pinned: frames written out of their order, frames of 16-bit integers, and a
// movie stopped by a failed write within its third frame.
TEST_F(MovieWriterTest, FilesKeepTheirBytes) {
    const struct {
        const char* name;
        std::int32_t mode;
        std::vector<std::int32_t> order;
        rlim_t largestFile;
        FileDigest digest;
    } cases[] = {
        {"unordered", 2, {1, 0, 3, 2, 3}, RLIM_INFINITY, {132336, 0x5f6f5f49472b74b0ull}},
        {"short", 1, {0, 1, 2}, RLIM_INFINITY, {132186, 0x1efaa753fb06438cull}},
        {"full", 2, {0, 1, 2, 3}, 132096 + 5 * 3 * 4 * 2 + 30, {132216, 0xce78c0b3cd20611full}},
    };
    for (const auto& c : cases) {
        const fs::path path = folder / (std::string(c.name) + ".mrc");
        MrcStackWriter writer(FreeBytes(100 * kGiB));
        ASSERT_TRUE(writer.Open(path.string()));
        writer.SetMode(c.mode);
        writer.SetSize(5, 3);
        // The "full" limit of 132096 + 2 * 60 + 30 bytes lets two 5 x 3 float frames through and
        // half of the third.
        FileSizeLimit limit(c.largestFile);
        // "unordered" writes frame 3 twice; the file still holds four frames, 132096 + 4 * 60
        // bytes.
        for (const std::int32_t k : c.order) {
            const auto frame = Frame(5, 3, k + 1);
            // The int16 copy is used only in mode 1; the values, 1000 to 3024, fit in 16 bits.
            std::vector<std::int16_t> shorts(frame.begin(), frame.end());
            // Each frame gets its own exposure, 0.125 * (k + 1), so the digest pins which record
            // receives it.
            writer.SetExposure(0.125f * static_cast<float>(k + 1));
            writer.SetData(c.mode == 1 ? static_cast<const void*>(shorts.data()) : frame.data());
            if (!writer.WriteFrame(k)) break;
        }
        writer.Close();
        // The digest covers the whole file, so any change to the layout, the header values, the
        // records or the row order fails the test.
        EXPECT_EQ(DigestOfFile(path), c.digest) << c.name;
    }
}

}  // namespace
