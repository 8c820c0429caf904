// The frame-stack file: frames placed by number, rows in the order given, and the cut after the frames that
// the header on disk counts.

#include "mrc/FrameStackFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/win/FileDescriptor.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/SyntheticImage.h"

namespace {

constexpr std::int64_t kFramesAt = 1024 + 8;  // after the header and an extended header of 8 bytes
constexpr std::int64_t kFrameBytes = 6;

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

MRCHeader Counting(std::int32_t frames) {
    MRCHeader header{};
    setSectionFields(header, 3, 2, frames, 0);
    header.nsymbt = 8;
    return header;
}

TEST(FrameStackFile, FramesLandByNumberWithTheirRowsInTheOrderGiven) {
    TemporaryFolder folder;
    const std::string path = folder.File("stack.mrc");
    win::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(file.Valid());
    mrc::FrameStackFile stack(file.Get(), kFramesAt, kFrameBytes);
    ASSERT_EQ(stack.WriteHeader(Counting(2)), 0);
    ASSERT_EQ(stack.WriteExtended(0, "extended", 8), 0);
    ASSERT_EQ(stack.WriteFrame(1, "abcdef"), 0);
    char rows[] = "ABCDEF";
    iovec lastRowFirst[] = {{rows + 3, 3}, {rows, 3}};
    ASSERT_EQ(stack.WriteFrameRows(0, lastRowFirst), 0);
    ASSERT_EQ(stack.Commit(), 0);
    ASSERT_EQ(file.Close(), 0);

    const std::vector<char> bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kFramesAt + 2 * kFrameBytes));
    MRCHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(header.nz, 2);
    EXPECT_EQ(std::string(bytes.begin() + 1024, bytes.end()), "extendedDEFABCabcdef");
}

// What stays of a file cut after a failure: the frames the last header written counts, or nothing when no
// header was written.
TEST(FrameStackFile, ACutKeepsOnlyTheFramesTheHeaderOnDiskCounts) {
    const struct {
        const char* name;
        int headerCounts;  // -1: no header written
        int framesWritten;
        std::int64_t size;
    } cases[] = {
        {"no header", -1, 2, 0},
        {"header of none", 0, 2, kFramesAt},
        {"one of three", 1, 3, kFramesAt + kFrameBytes},
        {"all", 3, 3, kFramesAt + 3 * kFrameBytes},
    };
    TemporaryFolder folder;
    for (const auto& c : cases) {
        const std::string path = folder.File(std::string(c.name) + ".mrc");
        win::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        mrc::FrameStackFile stack(file.Get(), kFramesAt, kFrameBytes);
        for (int i = 0; i < c.framesWritten; ++i) {
            ASSERT_EQ(stack.WriteFrame(i, "012345"), 0) << c.name;
        }
        // A frame cut short after them.
        ASSERT_EQ(mrc::WriteAllAt(file.Get(), "xy", 2, kFramesAt + kFrameBytes * c.framesWritten), 0);
        if (c.headerCounts >= 0) {
            ASSERT_EQ(stack.WriteHeader(Counting(c.headerCounts)), 0) << c.name;
        }
        ASSERT_EQ(stack.CutToCountedFrames(), 0) << c.name;
        EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(path)), c.size) << c.name;
    }
}

// A write the file system stops part way returns its error; the header written before still counts.
TEST(FrameStackFile, AWriteCutShortReportsItsErrorAndTheCutRemovesItsPart) {
    TemporaryFolder folder;
    const std::string path = folder.File("full.mrc");
    win::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    mrc::FrameStackFile stack(file.Get(), kFramesAt, kFrameBytes);
    ASSERT_EQ(stack.WriteHeader(Counting(1)), 0);
    ASSERT_EQ(stack.WriteFrame(0, "012345"), 0);
    {
        FileSizeLimit limit(kFramesAt + kFrameBytes + 2);
        EXPECT_EQ(stack.WriteFrame(1, "abcdef"), EFBIG);
    }
    EXPECT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(kFramesAt + kFrameBytes + 2));
    ASSERT_EQ(stack.CutToCountedFrames(), 0);
    EXPECT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(kFramesAt + kFrameBytes));
}

}  // namespace
