/*
 * Checks how MRC acquires and releases its stdio stream. It covers the default header and what
 * open returns and keeps for missing, short, valid and newly created files. It also checks that
 * reopening, destruction and close each release the descriptor. openDescriptors counts the entries
 * in /proc/self/fd, so a leaked or early-closed stream changes the count.
 */
#include <filesystem>

#include "mrc/mrc.h"
#include "testsupport/rawmrc.h"

namespace {

using rawmrc::Bytes;

int openDescriptors() {
    int n = 0;
    // The iterator's own descriptor is open during every count, so it cancels out when two counts
    // are compared.
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(MRCConstruction, DefaultHeaderHoldsModeTwoAnglesAndAxes) {
    MRC m;
    MRCHeader h;
    m.getHeader(&h);
    Bytes b(1024);
    std::memcpy(b.data(), &h, 1024);
    Bytes expected(1024, 0);
    rawmrc::putI32(expected, 12, 2);
    // Apart from mode 2, only the three 90-degree angles and the axes 1, 2, 3 are non-zero.
    for (int offset : {52, 56, 60}) rawmrc::putF32(expected, offset, 90.0f);
    rawmrc::putI32(expected, 64, 1);
    rawmrc::putI32(expected, 68, 2);
    rawmrc::putI32(expected, 72, 3);
    EXPECT_EQ(b, expected);
    EXPECT_FALSE(m.hasFile());
}

TEST(MRCOpen, ResultAndStreamFollowWhatCouldBeRead) {
    rawmrc::TempDir dir;
    Bytes good = rawmrc::header(3, 2, 1, 5, 0);
    good.resize(1024 + 6, 9);
    rawmrc::writeFile(dir.file("good.mrc"), good);
    rawmrc::writeFile(dir.file("short.mrc"), Bytes(500, 1));
    // A missing file gives 0 and no stream, and a 500-byte file shorter than the header gives -1
    // but keeps its stream. A new file opened with "wb" also gives -1. Only a full header gives 1
    // and replaces nx. close succeeds in every case.
    struct Case {
        const char* name;
        const char* mode;
        int result;
        bool hasFile;
        int nxAfter;
    } cases[] = {
        {"missing.mrc", "rb", 0, false, 77},
        {"short.mrc", "rb", -1, true, 77},
        {"good.mrc", "rb", 1, true, 3},
        {"new.mrc", "wb", -1, true, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MRC m;
        MRCHeader h;
        m.getHeader(&h);
        h.nx = 77;
        m.setHeader(&h);  // without a stream only the memory changes
        EXPECT_EQ(m.open(dir.file(c.name).c_str(), c.mode), c.result);
        EXPECT_EQ(m.hasFile(), c.hasFile);
        EXPECT_EQ(m.getNx(), c.nxAfter);
        EXPECT_TRUE(m.close());
        EXPECT_FALSE(m.hasFile());
    }
}

TEST(MRCOpen, ReopeningClosesTheEarlierStream) {
    rawmrc::TempDir dir;
    rawmrc::writeFile(dir.file("a.mrc"), rawmrc::header(1, 1, 0, 2, 0));
    int before = openDescriptors();
    MRC m;
    ASSERT_EQ(m.open(dir.file("a.mrc").c_str(), "rb"), 1);
    ASSERT_EQ(m.open(dir.file("a.mrc").c_str(), "rb"), 1);
    // Only one descriptor more than before shows that the second open closed the first stream.
    EXPECT_EQ(openDescriptors(), before + 1);
    m.close();
    EXPECT_EQ(openDescriptors(), before);
}

TEST(MRCLifetime, DestroyingTheObjectClosesItsStream) {
    rawmrc::TempDir dir;
    rawmrc::writeFile(dir.file("in.mrc"), rawmrc::header(1, 1, 0, 2, 0));
    const std::string out = dir.file("out.mrc");
    short values[] = {-5, 7, 1};
    int before = openDescriptors();
    {
        MRC reader;
        ASSERT_EQ(reader.open(dir.file("in.mrc").c_str(), "rb"), 1);
        MRC writer;
        // Opening with "wb" gives -1 because there is no header to read, yet the stream is kept
        // for writing.
        ASSERT_EQ(writer.open(out.c_str(), "wb"), -1);
        ASSERT_EQ(writer.createMRC(values, 3, 1, 1), 6);
        ASSERT_EQ(openDescriptors(), before + 2);
    }
    EXPECT_EQ(openDescriptors(), before);
    // The writer's bytes were still in its stream's buffer: they are in the file only once the stream closed.
    Bytes written = rawmrc::readFile(out);
    ASSERT_EQ(written.size(), 1024u + 6);
    EXPECT_EQ(rawmrc::getI32(written, 0), 3);
    EXPECT_EQ(rawmrc::getI32(written, 12), 1);
    EXPECT_EQ(Bytes(written.begin() + 1024, written.end()), (Bytes{0xFB, 0xFF, 7, 0, 1, 0}));
}

TEST(MRCClose, ReportsAWriteThatFailed) {
    MRC m;
    // /dev/full accepts the open but rejects writes for lack of space, so writing the 256 × 256
    // float frame leaves close reporting failure.
    ASSERT_EQ(m.open("/dev/full", "wb"), -1);
    std::vector<float> frame(1 << 16, 1.0f);
    m.createMRC(frame.data(), 256, 256, 1);
    EXPECT_FALSE(m.close());
}

}  // namespace
