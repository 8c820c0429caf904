/*
 * Checks that a section starting past 2 GiB is located, read, converted and written correctly. The
 * test builds the float stack through a raw descriptor and puts one frame at section 38. It then
 * reads and writes that frame through MRC and compares the result with raw pread data.
 */
#include <fcntl.h>
#include <unistd.h>

#include "mrc/mrc.h"
#include "testsupport/rawmrc.h"

namespace {

using rawmrc::Bytes;

// 3838 x 3710 float frames: section 38 starts at 2,164,325,984, beyond 2 GiB. The file is sparse.
TEST(MRCLargeStack, SectionBeyondTwoGiBIsReadAndWrittenLikeSectionZero) {
    constexpr int nx = 3838, ny = 3710, nz = 40;
    constexpr std::int64_t S = std::int64_t{nx} * ny * 4;
    constexpr std::int64_t offset38 = 1024 + 38 * S;
    static_assert(S == 56955920 && offset38 == 2164325984);
    rawmrc::TempDir dir;
    std::string path = dir.file("big.mrc");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    Bytes header = rawmrc::header(nx, ny, nz, 2, 0);
    ASSERT_EQ(pwrite(fd, header.data(), 1024, 0), 1024);
    // The full length of 1024 + 40 × S is set without writing the other sections, so only the
    // header and section 38 hold written data.
    ASSERT_EQ(ftruncate(fd, 1024 + nz * S), 0);
    std::vector<float> frame(std::size_t(nx) * ny);
    // Taking i % 65521 keeps every value an exact float below 2^24 while still varying across the
    // frame.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(i % 65521);
    ASSERT_EQ(pwrite(fd, frame.data(), S, offset38), S);

    MRC m;
    ASSERT_EQ(m.open(path.c_str(), "r+b"), 1);
    std::vector<float> read(frame.size(), -1.0f);
    EXPECT_EQ(m.read2DIm(read.data(), 38), S);
    EXPECT_TRUE(read == frame);
    EXPECT_EQ(m.read2DIm_32bit(read.data(), 38), S);
    EXPECT_TRUE(read == frame);

    for (float& v : frame) v = -v;
    EXPECT_EQ(m.write2DIm(frame.data(), 38), S);
    // close must flush the written frame before the separate descriptor can see it through pread.
    ASSERT_TRUE(m.close());
    std::vector<float> onDisk(frame.size());
    ASSERT_EQ(pread(fd, onDisk.data(), S, offset38), S);
    EXPECT_TRUE(onDisk == frame);
    ::close(fd);
}

}  // namespace
