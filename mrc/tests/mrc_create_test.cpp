/*
 * Checks that MRC::createMRC derives header fields from the data and writes header and pixels to
 * the open stream, that setHeader and updateHeader write the header, and that setLabel bounds both
 * the label index and its length. Each test opens with "wb", calls the writer and closes to flush.
 * It then inspects the raw bytes at fixed header offsets through rawmrc.
 */
#include "mrc/mrc.h"
#include "testsupport/rawmrc.h"

namespace {

using rawmrc::Bytes;

TEST(MRCCreate, ShortDataMakesAModeOneFileWithItsStatistics) {
    rawmrc::TempDir dir;
    std::string path = dir.file("s.mrc");
    MRC m;
    ASSERT_NE(m.open(path.c_str(), "wb"), 0);
    short data[] = {-5, 7, 1};
    // Short input gives mode 1 and 6 data bytes. Min -5, max 7 and mean (-5 + 7 + 1) / 3 = 1 land
    // at offsets 76, 80 and 84, and the file is 1024 + 3 × 2 = 1030 bytes long.
    EXPECT_EQ(m.createMRC(data, 3, 1, 1), 6);
    ASSERT_TRUE(m.close());

    Bytes b = rawmrc::readFile(path);
    ASSERT_EQ(b.size(), 1030u);
    EXPECT_EQ(rawmrc::getI32(b, 0), 3);
    EXPECT_EQ(rawmrc::getI32(b, 4), 1);
    EXPECT_EQ(rawmrc::getI32(b, 8), 1);
    EXPECT_EQ(rawmrc::getI32(b, 12), 1);
    EXPECT_EQ(rawmrc::getI32(b, 28), 3);
    EXPECT_EQ(rawmrc::getI32(b, 32), 1);
    EXPECT_EQ(rawmrc::getI32(b, 36), 1);
    EXPECT_EQ(rawmrc::getF32(b, 52), 90.0f);
    EXPECT_EQ(rawmrc::getI32(b, 72), 3);
    EXPECT_EQ(rawmrc::getF32(b, 76), -5.0f);
    EXPECT_EQ(rawmrc::getF32(b, 80), 7.0f);
    EXPECT_EQ(rawmrc::getF32(b, 84), 1.0f);
    EXPECT_EQ(rawmrc::getI32(b, 92), 0);
    // The pixels follow the header in little-endian order, so -5 is stored as 0xFB 0xFF.
    EXPECT_EQ(Bytes(b.begin() + 1024, b.end()), (Bytes{0xFB, 0xFF, 0x07, 0x00, 0x01, 0x00}));
}

TEST(MRCCreate, FloatDataMakesAModeTwoStack) {
    rawmrc::TempDir dir;
    std::string path = dir.file("f.mrc");
    MRC m;
    ASSERT_NE(m.open(path.c_str(), "wb"), 0);
    float data[] = {0.5f, -1.5f, 4.0f, 1.0f};
    // Dimensions 1 × 2 × 2 with floats give mode 2 and 4 × 4 = 16 bytes; min is -1.5, max is 4 and
    // the mean is (0.5 - 1.5 + 4 + 1) / 4 = 1.
    EXPECT_EQ(m.createMRC(data, 1, 2, 2), 16);
    ASSERT_TRUE(m.close());
    Bytes b = rawmrc::readFile(path);
    ASSERT_EQ(b.size(), 1040u);
    EXPECT_EQ(rawmrc::getI32(b, 12), 2);
    EXPECT_EQ(rawmrc::getI32(b, 36), 2);
    EXPECT_EQ(rawmrc::getF32(b, 76), -1.5f);
    EXPECT_EQ(rawmrc::getF32(b, 80), 4.0f);
    EXPECT_EQ(rawmrc::getF32(b, 84), 1.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rawmrc::getF32(b, 1024 + 4 * i), data[i]);
}

TEST(MRCCreate, TwoDimensionalFormKeepsTheIntervalsOfAZeroedHeader) {
    rawmrc::TempDir dir;
    std::string path = dir.file("r.mrc");
    MRC m;
    MRCHeader zeroed{};
    // The header set before open is all zeros. The two-argument createMRC sets nz to 1 and mode to
    // 2 but leaves the intervals at offsets 28 to 36 at 0, while the angle at offset 60 becomes
    // 90.
    m.setHeader(&zeroed);
    ASSERT_NE(m.open(path.c_str(), "wb"), 0);
    float data[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(m.createMRC(data, 3, 2), 24);
    ASSERT_TRUE(m.close());
    Bytes b = rawmrc::readFile(path);
    EXPECT_EQ(rawmrc::getI32(b, 8), 1);
    EXPECT_EQ(rawmrc::getI32(b, 12), 2);
    for (int offset : {28, 32, 36}) EXPECT_EQ(rawmrc::getI32(b, offset), 0);
    EXPECT_EQ(rawmrc::getF32(b, 60), 90.0f);
}

TEST(MRCCreate, NoValuesWritesNothing) {
    struct Case {
        int nx, ny, nz;
    } cases[] = {{0, 1, 1}, {3, 0, 1}, {3, 1, 0}, {-1, -1, 1}, {-2, 3, -4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << " " << c.ny << " " << c.nz);
        rawmrc::TempDir dir;
        std::string path = dir.file("n.mrc");
        MRC m;
        ASSERT_NE(m.open(path.c_str(), "wb"), 0);
        float data[8] = {};
        EXPECT_EQ(m.createMRC(data, c.nx, c.ny, c.nz), 0);
        ASSERT_TRUE(m.close());
        EXPECT_TRUE(rawmrc::readFile(path).empty());
    }
}

TEST(MRCHeaderIO, SetHeaderWritesAtOnceAndUpdateHeaderRewrites) {
    rawmrc::TempDir dir;
    std::string path = dir.file("h.mrc");
    MRC m;
    ASSERT_NE(m.open(path.c_str(), "wb"), 0);
    MRCHeader h;
    m.getHeader(&h);
    h.nx = 12;
    // With a stream open for writing, setHeader writes the 1024-byte header at once. setMin,
    // setMax and setMean change only memory until updateHeader rewrites the header, and the file
    // stays 1024 bytes long.
    m.setHeader(&h);
    m.setMin(-3.0f);
    m.setMax(8.0f);
    m.setMean(2.5f);
    EXPECT_EQ(m.updateHeader(), 1024);
    ASSERT_TRUE(m.close());
    Bytes b = rawmrc::readFile(path);
    ASSERT_EQ(b.size(), 1024u);
    EXPECT_EQ(rawmrc::getI32(b, 0), 12);
    EXPECT_EQ(rawmrc::getF32(b, 76), -3.0f);
    EXPECT_EQ(rawmrc::getF32(b, 80), 8.0f);
    EXPECT_EQ(rawmrc::getF32(b, 84), 2.5f);
}

TEST(MRCLabels, SetLabelCopiesAtMost79CharactersIntoLabelsZeroToNine) {
    MRC m;
    m.setLabel("first", 0);
    EXPECT_STREQ(m.getLabel(0), "first");
    std::string longText(100, 'x');
    // A 100-character source is cut to 79 characters, leaving room for the terminator in an
    // 80-byte label.
    m.setLabel(longText.c_str(), 9);
    EXPECT_EQ(std::string(m.getLabel(9)), std::string(79, 'x'));

    MRCHeader before, after;
    m.getHeader(&before);
    // Indices 10 and -1 are ignored: the header stays byte-for-byte equal, and getLabel returns
    // nullptr for both.
    m.setLabel("outside", 10);
    m.setLabel("outside", -1);
    m.getHeader(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(m.getLabel(10), nullptr);
    EXPECT_EQ(m.getLabel(-1), nullptr);
}

}  // namespace
