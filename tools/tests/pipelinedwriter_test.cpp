/*
 * Tests that PipelinedWriter places each run of pixels at its section, row and column, and that it
 * reports a failed write. The caller takes a buffer with next(), fills it, hands it over with
 * submit(z, y, x, n), and calls finish() at the end.
 */
#include "tools/pipelinedwriter.h"

#include "support/toolrun.h"

namespace {

using rawmrc::Bytes;

// 10 x 7 float sections, two of them, written in runs of 4 pixels that cross rows.
TEST(PipelinedWriter, WritesEveryRunWhereItsPixelsBelong) {
    rawmrc::TempDir dir;
    std::string path = dir.file("out.mrc");
    MRC file;
    ASSERT_NE(file.open(path.c_str(), "wb"), 0);
    MRCHeader h;
    file.getHeader(&h);
    h.nx = 10;
    h.ny = 7;
    h.nz = 2;
    // Twelve extended-header bytes follow the 1024-byte header, so pixel data starts at byte 1036.
    h.nsymbt = 12;
    file.setHeader(&h);
    {
        PipelinedWriter writer(file, 4);
        for (int z = 0; z < 2; ++z)
            for (int first = 0; first < 70; first += 4) {
                // A 70-pixel section is not a multiple of 4, so the run at 68 holds only 2 pixels.
                int n = std::min(4, 70 - first);
                float* run = writer.next();
                ASSERT_NE(run, nullptr);
                for (int j = 0; j < n; ++j) run[j] = static_cast<float>(z * 1000 + first + j);
                // Coordinates are those of the run's first pixel; the run at 8 starts at row 0,
                // column 8 and continues into row 1.
                writer.submit(z, first / 10, first % 10, n);
            }
        EXPECT_TRUE(writer.finish());
    }
    ASSERT_TRUE(file.close());
    Bytes b = rawmrc::readFile(path);
    // 1024 + 12 + 560 = 1596 bytes.
    ASSERT_EQ(b.size(), 1024u + 12 + 2 * 70 * 4);
    for (int z = 0; z < 2; ++z)
        for (int p = 0; p < 70; ++p) EXPECT_EQ(rawmrc::getF32(b, 1036 + (z * 70 + p) * 4), z * 1000.0f + p);
}

TEST(PipelinedWriter, AFailedWriteStopsTheRunsAndIsReported) {
    MRC file;
    // Every write to /dev/full fails, so the failure appears once buffered pixels reach the file.
    ASSERT_NE(file.open("/dev/full", "wb"), 0);
    MRCHeader h;
    file.getHeader(&h);
    h.nx = 1 << 16;
    h.ny = 64;
    h.nz = 1;
    file.setHeader(&h);
    PipelinedWriter writer(file, 1 << 16);
    int submitted = 0;
    for (int y = 0; y < 64; ++y) {
        float* run = writer.next();
        // A null buffer means the writer has seen the failure and takes no more runs.
        if (!run) break;
        writer.submit(0, y, 0, 1 << 16);
        ++submitted;
    }
    EXPECT_LT(submitted, 64);
    EXPECT_FALSE(writer.finish());
    EXPECT_FALSE(file.close());
}

}  // namespace
