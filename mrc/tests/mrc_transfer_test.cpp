/*
 * Checks where each read and write method of MRC takes or puts its bytes. Every data byte in the
 * pattern file encodes its own offset, so a read shows where it came from, while writes are
 * compared with an expected file image. Further tests cover the gain map and extended header, and
 * refusals for unknown modes, impossible header sizes and over-long runs. The last tests run
 * sequential transfers on a FIFO, which cannot seek.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "mrc/mrc.h"
#include "testsupport/rawmrc.h"

namespace {

using rawmrc::Bytes;

// Every byte after the header encodes its own offset, so a read shows where it was taken from.
unsigned char pattern(std::int64_t offset) {
    // Adding offset >> 8 to offset * 7 makes bytes 256 apart differ, so a read shifted by a
    // multiple of 256 would still be caught.
    return static_cast<unsigned char>((offset * 7 + (offset >> 8)) & 0xFF);
}

// Pattern bytes start at absolute offset 1024, so the extended header is patterned as well as the
// sections.
std::string patternFile(const rawmrc::TempDir& dir, const Bytes& header, std::int64_t dataBytes) {
    Bytes b = header;
    for (std::int64_t o = 1024; o < 1024 + dataBytes; ++o) b.push_back(pattern(o));
    std::string path = dir.file("pattern.mrc");
    rawmrc::writeFile(path, b);
    return path;
}

// Returns exactly the bytes patternFile stored in that range.
Bytes patternAt(std::int64_t offset, std::int64_t length) {
    Bytes b;
    for (std::int64_t o = offset; o < offset + length; ++o) b.push_back(pattern(o));
    return b;
}

enum class Op { Section, Row, Pixel, Run };

// Dispatches to one of the four read kinds, passing only the arguments that kind uses; -1 is
// reached only for a value outside the enum.
int transfer(MRC& m, Op op, void* buffer, int z, int y, int x, int n) {
    switch (op) {
        case Op::Section:
            return m.read2DIm(buffer, z);
        case Op::Row:
            return m.readLine(buffer, z, y);
        case Op::Pixel:
            return m.readPixel(buffer, z, y, x);
        case Op::Run:
            return m.readnPixels(buffer, z, y, x, n);
    }
    return -1;
}

// A 6 x 4 mode-1 stack of 3 sections: S = 48, a row 12 bytes.
TEST(MRCTransfers, ReadsTakeTheirBytesFromTheComputedOffsets) {
    // Offsets assume no extended header, and the loop adds nsymbt. Pixel 5 of row 2 in section 1,
    // for example, starts at 1024 + 48 + 2 × 12 + 5 × 2 = 1106. Negative x, x at nx, runs of zero
    // or fewer pixels and section 3 of 3 are refused.
    struct Case {
        const char* what;
        Op op;
        int z, y, x, n;
        std::int64_t offset;  // after the extended header
        int length;
    } cases[] = {
        {"section 0", Op::Section, 0, 0, 0, 0, 1024, 48},
        {"section 2", Op::Section, 2, 0, 0, 0, 1024 + 96, 48},
        {"row 3 of section 0", Op::Row, 0, 3, 0, 0, 1024 + 36, 12},
        {"row 1 of section 2", Op::Row, 2, 1, 0, 0, 1024 + 96 + 12, 12},
        {"pixel 5 of row 2 in section 1", Op::Pixel, 1, 2, 5, 0, 1024 + 48 + 24 + 10, 2},
        {"pixel x 6 lies outside the row", Op::Pixel, 0, 0, 6, 0, 0, 0},
        {"pixel x -1 lies outside the row", Op::Pixel, 0, 0, -1, 0, 0, 0},
        {"run into the next rows", Op::Run, 1, 0, 4, 5, 1024 + 48 + 8, 10},
        {"run from x 6", Op::Run, 0, 0, 6, 1, 0, 0},
        {"run of 0 pixels", Op::Run, 0, 0, 0, 0, 0, 0},
        {"run of -3 pixels", Op::Run, 0, 0, 0, -3, 0, 0},
        {"section beyond the end", Op::Section, 3, 0, 0, 0, 0, 0},
    };
    // An extended header of 20 bytes shifts every data offset by 20.
    for (int nsymbt : {0, 20}) {
        rawmrc::TempDir dir;
        std::string path = patternFile(dir, rawmrc::header(6, 4, 3, 1, nsymbt), nsymbt + 3 * 48);
        MRC m;
        ASSERT_EQ(m.open(path.c_str(), "rb"), 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", nsymbt " + std::to_string(nsymbt));
            // The 0xEE fill past each length shows that no read writes beyond what it returns, and
            // that refused reads write nothing.
            Bytes buffer(64, 0xEE);
            EXPECT_EQ(transfer(m, c.op, buffer.data(), c.z, c.y, c.x, c.n), c.length);
            Bytes expected = patternAt(c.offset + nsymbt, c.length);
            expected.resize(64, 0xEE);
            EXPECT_EQ(buffer, expected);
        }
        m.close();
    }
}

TEST(MRCTransfers, WritesLandAtTheComputedOffsets) {
    rawmrc::TempDir dir;
    std::string path = dir.file("w.mrc");
    Bytes file = rawmrc::header(6, 4, 2, 1, 8);
    // The file holds 8 bytes of extended header and then two 48-byte sections, all zero.
    file.resize(1024 + 8 + 96, 0);
    rawmrc::writeFile(path, file);
    MRC m;
    ASSERT_EQ(m.open(path.c_str(), "r+b"), 1);
    Bytes section(48, 0x11), row(12, 0x22), pixel(2, 0x33), ext(8, 0x44);
    EXPECT_EQ(m.write2DIm(section.data(), 1), 48);
    EXPECT_EQ(m.writeLine(row.data(), 0, 3), 12);
    EXPECT_EQ(m.writePixel(pixel.data(), 0, 1, 2), 2);
    // x 6 equals nx, so this pixel write and the run below are refused with 0 and write nothing.
    EXPECT_EQ(m.writePixel(pixel.data(), 0, 0, 6), 0);
    Bytes run(10, 0x66);
    EXPECT_EQ(m.writenPixels(run.data(), 1, 1, 4, 5), 10);
    EXPECT_EQ(m.writenPixels(run.data(), 1, 1, 6, 1), 0);
    EXPECT_EQ(m.wirteSymData(ext.data()), 8);
    EXPECT_EQ(m.wirteSymData(nullptr), 0);
    std::vector<short> line(6, 0x5555);
    // The two-argument writeLine with index 2 lands 24 bytes into the data, the same place as row
    // 2 of section 0.
    EXPECT_EQ(m.writeLine(line.data(), 2), 12);
    ASSERT_TRUE(m.close());

    // The whole file is compared, so a byte written anywhere else or a change in length would fail
    // the test.
    Bytes expected = file;
    auto put = [&](std::int64_t offset, const Bytes& b) {
        std::copy(b.begin(), b.end(), expected.begin() + offset);
    };
    put(1024, ext);
    put(1032 + 48, section);
    put(1032 + 36, row);
    put(1032 + 12 + 4, pixel);
    put(1032 + 24, Bytes(12, 0x55));
    // The run starts at row 1, x 4 of section 1 and spills 3 pixels into row 2, from 1032 + 48 +
    // 12 + 8.
    put(1032 + 48 + 12 + 8, run);
    EXPECT_EQ(rawmrc::readFile(path), expected);
}

TEST(MRCTransfers, GainMapIsTheEndOfTheExtendedHeader) {
    struct Case {
        int nsymbt;
        int result;
        std::int64_t from;
    } cases[] = {{64, 64, 1024}, {80, 64, 1040}, {32, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nsymbt);
        rawmrc::TempDir dir;
        std::string path = patternFile(dir, rawmrc::header(4, 4, 1, 5, c.nsymbt), c.nsymbt + 16);
        MRC m;
        ASSERT_EQ(m.open(path.c_str(), "rb"), 1);
        std::vector<float> gain(16, -7.0f);
        EXPECT_EQ(m.readGainInHeader(gain.data()), c.result);
        Bytes got(64);
        // Bytes are compared instead of floats because pattern bytes read as floats can form NaNs,
        // which never compare equal.
        std::memcpy(got.data(), gain.data(), 64);
        Bytes untouched(64);
        std::vector<float> sentinel(16, -7.0f);
        std::memcpy(untouched.data(), sentinel.data(), 64);
        EXPECT_EQ(got, c.result ? patternAt(c.from, 64) : untouched);
        EXPECT_EQ(m.readGainInHeader(nullptr), 0);
        Bytes ext(c.nsymbt);
        EXPECT_EQ(m.readSymData(ext.data()), c.nsymbt);
        EXPECT_EQ(ext, patternAt(1024, c.nsymbt));
        EXPECT_EQ(m.readSymData(nullptr), 0);
        Bytes prefix(16);
        EXPECT_EQ(m.readSymData(prefix.data(), 16), 16);
        EXPECT_EQ(prefix, patternAt(1024, 16));
        // With a length, readSymData reads that prefix of the extended header; a length one past
        // nsymbt is refused.
        EXPECT_EQ(m.readSymData(prefix.data(), c.nsymbt + 1), 0);
        m.close();
    }
}

TEST(MRCTransfers, ModesWithoutWordLengthMoveNothing) {
    for (int mode : {7, -1}) {
        SCOPED_TRACE(mode);
        rawmrc::TempDir dir;
        std::string path = patternFile(dir, rawmrc::header(4, 4, 1, mode, 0), 64);
        MRC m;
        ASSERT_EQ(m.open(path.c_str(), "rb"), 1);
        // Modes 7 and -1 have no word length, so the section size is 0 and every read returns 0.
        EXPECT_EQ(m.getWordLength(), 0);
        EXPECT_EQ(m.getImSize(), 0);
        Bytes buffer(64);
        EXPECT_EQ(m.read2DIm(buffer.data(), 0), 0);
        EXPECT_EQ(m.readLine(buffer.data(), 0, 0), 0);
        EXPECT_EQ(m.readPixel(buffer.data(), 0, 0, 0), 0);
        m.close();
    }
}

TEST(MRCTransfers, HeadersWithImpossibleSizesAreRefused) {
    struct Case {
        const char* what;
        int nx, ny, nz, mode, nsymbt;
    } cases[] = {
        {"negative columns", -4, 4, 1, 5, 0},
        {"negative rows", 4, -4, 1, 5, 0},
        {"negative sections", 4, 4, -1, 5, 0},
        {"negative extended header", 4, 4, 1, 5, -8},
        {"section above INT32_MAX", 65536, 32768, 1, 1, 64},
        {"largest sizes", INT_MAX, INT_MAX, 1, 4, 64},
        {"smallest sizes", INT_MIN, INT_MAX, 1, 4, 64},
    };
    // A section of 65536 × 32768 × 2 bytes is 2^32, and the INT_MAX cases are larger still. open
    // still returns 1 and reports nx, but every transfer returns 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rawmrc::TempDir dir;
        std::string path = patternFile(dir, rawmrc::header(c.nx, c.ny, c.nz, c.mode, c.nsymbt), 4096);
        MRC m;
        ASSERT_EQ(m.open(path.c_str(), "rb"), 1);
        EXPECT_EQ(m.getNx(), c.nx);
        Bytes buffer(4096);
        EXPECT_EQ(m.read2DIm(buffer.data(), 0), 0);
        EXPECT_EQ(m.readLine(buffer.data(), 0, 0), 0);
        EXPECT_EQ(m.readPixel(buffer.data(), 0, 0, 0), 0);
        EXPECT_EQ(m.readnPixels(buffer.data(), 0, 0, 0, 2), 0);
        EXPECT_EQ(m.readGainInHeader(reinterpret_cast<float*>(buffer.data())), 0);
        EXPECT_EQ(m.read2DIm_32bit(reinterpret_cast<float*>(buffer.data()), 0), 0);
        m.close();
    }
}

TEST(MRCTransfers, ARunLongerThanTwoGiBIsRefused) {
    rawmrc::TempDir dir;
    std::string path = patternFile(dir, rawmrc::header(4, 4, 1, 4, 0), 128);
    MRC m;
    ASSERT_EQ(m.open(path.c_str(), "rb"), 1);
    Bytes buffer(8);
    // Mode 4 stores 8 bytes per pixel, so INT_MAX pixels would need about 16 GiB; the read returns
    // 0.
    EXPECT_EQ(m.readnPixels(buffer.data(), 0, 0, 0, INT_MAX), 0);
    m.close();
}

// Everything written into the read end of a pipe whose writer has closed.
Bytes drain(int fd) {
    Bytes got;
    unsigned char buffer[4096];
    // read returns 0 once the writer has closed and no data is left, or -1 on error; either ends
    // the loop.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.insert(got.end(), buffer, buffer + n);
    return got;
}

// A pipe cannot seek, so these pass only when a transfer that starts where the stream stands seeks nothing.
// The test holds the other end open without blocking, and every file fits in the pipe's buffer.
TEST(MRCTransfers, SequentialWritesWorkOnAPipe) {
    rawmrc::TempDir dir;
    std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // O_NONBLOCK lets the read end open without a writer, and once it is open, MRC's write-only
    // open can proceed.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    Bytes ext(48, 0x44), section0(12, 0x10), section1(12, 0x11);
    MRC sections;
    ASSERT_NE(sections.open(fifo.c_str(), "wb"), 0);
    MRCHeader h;
    sections.getHeader(&h);
    h.nx = 4;
    h.ny = 3;
    h.nz = 2;
    h.mode = 5;
    h.nsymbt = 48;
    // setHeader writes the header at once, so it is the first thing in the pipe.
    sections.setHeader(&h);
    EXPECT_EQ(sections.wirteSymData(ext.data()), 48);
    EXPECT_EQ(sections.write2DIm(section0.data(), 0), 12);
    EXPECT_EQ(sections.writenPixels(section1.data(), 1, 0, 0, 5), 5);
    // Pixel (1, 1, 1) is 4 + 1 = 5 pixels into section 1, exactly where the first run of 5 ended.
    EXPECT_EQ(sections.writenPixels(section1.data() + 5, 1, 1, 1, 7), 7);
    EXPECT_TRUE(sections.close());
    Bytes header(1024);
    std::memcpy(header.data(), &h, 1024);
    // The pipe must carry exactly the header, the extended header and both sections, in that
    // order.
    EXPECT_EQ(drain(reader), rawmrc::join(rawmrc::join(rawmrc::join(header, ext), section0), section1));

    MRC created;
    ASSERT_NE(created.open(fifo.c_str(), "wb"), 0);
    float values[] = {1.5f, -2.0f, 3.0f, 0.25f};
    // createMRC writes the header and then the 16 data bytes, which continue without a gap.
    EXPECT_EQ(created.createMRC(values, 2, 2, 1), 16);
    EXPECT_TRUE(created.close());
    Bytes got = drain(reader);
    ASSERT_EQ(got.size(), 1024u + 16);
    EXPECT_EQ(rawmrc::getI32(got, 0), 2);
    EXPECT_EQ(rawmrc::getF32(got, 80), 3.0f);
    EXPECT_EQ(rawmrc::getF32(got, 1024 + 4), -2.0f);
    close(reader);
}

TEST(MRCTransfers, SequentialReadsWorkOnAPipe) {
    rawmrc::TempDir dir;
    std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing, a pipe's open does not wait for the other end.
    int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    // With nsymbt 64 the gain map fills the whole extended header, starting right where the stream
    // stands after the header.
    Bytes file = rawmrc::header(4, 4, 2, 5, 64);
    for (std::int64_t o = 1024; o < 1024 + 64 + 2 * 16; ++o) file.push_back(pattern(o));
    ASSERT_EQ(write(writer, file.data(), file.size()), static_cast<ssize_t>(file.size()));

    MRC m;
    ASSERT_EQ(m.open(fifo.c_str(), "rb"), 1);
    std::vector<float> gain(16);
    EXPECT_EQ(m.readGainInHeader(gain.data()), 64);
    Bytes section(16), run(9);
    // Section 0 follows at 1024 + 64 = 1088.
    EXPECT_EQ(m.read2DIm(section.data(), 0), 16);
    EXPECT_EQ(section, patternAt(1024 + 64, 16));
    EXPECT_EQ(m.readnPixels(section.data(), 1, 0, 0, 7), 7);
    // Pixel (1, 1, 3) is 4 + 3 = 7 pixels into section 1, right after the 7 just read, so the run
    // comes from 1024 + 64 + 16 + 7.
    EXPECT_EQ(m.readnPixels(run.data(), 1, 1, 3, 9), 9);
    EXPECT_EQ(run, patternAt(1024 + 64 + 16 + 7, 9));
    m.close();
    close(writer);
}

}  // namespace
