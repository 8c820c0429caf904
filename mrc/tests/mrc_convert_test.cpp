/*
 * Checks MRC::read2DIm_32bit, which reads one section and widens each stored pixel to a float.
 * Each case writes a small header-plus-data file, opens it for reading, fills the output with a
 * marker value and compares both the returned count and the buffer. Modes 0, 1, 2, 5 and 6
 * convert. The other modes return 0 and leave the buffer as it was filled.
 */
#include "mrc/mrc.h"
#include "testsupport/rawmrc.h"

namespace {

using rawmrc::Bytes;

// Packs the floats one after another so mode-2 data can be checked to read back unchanged.
Bytes floatBytes(std::initializer_list<float> values) {
    Bytes b;
    for (float v : values) rawmrc::appendF32(b, v);
    return b;
}

// A 2 x 1 section in each mode: the stored bytes, what read2DIm_32bit gives and its result.
TEST(MRCRead2DIm32bit, ConvertsEachModeOrLeavesTheBufferAlone) {
    const float kUntouched = -999.0f;
    struct Case {
        int mode;
        Bytes stored;
        int result;
        std::vector<float> floats;
    } cases[] = {
        {0, {0xFF, 0x7F}, 2, {-1.0f, 127.0f}},
        {1, {0x00, 0x80, 0xFF, 0x7F}, 4, {-32768.0f, 32767.0f}},
        {2, floatBytes({1.5f, -2.25f}), 8, {1.5f, -2.25f}},
        {5, {0xFF, 0x01}, 2, {255.0f, 1.0f}},
        {6, {0xFF, 0xFF, 0x01, 0x00}, 4, {65535.0f, 1.0f}},
        {3, Bytes(8, 0x01), 0, {kUntouched, kUntouched}},
        {4, Bytes(16, 0x01), 0, {kUntouched, kUntouched}},
        {7, Bytes(8, 0x01), 0, {kUntouched, kUntouched}},
        {-1, Bytes(8, 0x01), 0, {kUntouched, kUntouched}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        rawmrc::TempDir dir;
        Bytes file = rawmrc::join(rawmrc::header(2, 1, 1, c.mode, 0), c.stored);
        rawmrc::writeFile(dir.file("m.mrc"), file);
        MRC m;
        ASSERT_EQ(m.open(dir.file("m.mrc").c_str(), "rb"), 1);
        // Every slot starts at kUntouched, so the cases for modes 3, 4, 7 and -1 show that no
        // pixel was written.
        std::vector<float> out(2, kUntouched);
        // The result counts stored bytes, not pixels: two mode-1 pixels give 4, two mode-2 pixels
        // give 8, and mode 0 turns 0xFF into -1 where mode 5 gives 255.
        EXPECT_EQ(m.read2DIm_32bit(out.data(), 0), c.result);
        EXPECT_EQ(out, c.floats);
        m.close();
    }
}

TEST(MRCRead2DIm32bit, AShortReadConvertsZerosForTheMissingPixels) {
    rawmrc::TempDir dir;
    Bytes file = rawmrc::header(4, 1, 1, 5, 0);
    file.push_back(9);
    file.push_back(200);
    rawmrc::writeFile(dir.file("short.mrc"), file);
    MRC m;
    ASSERT_EQ(m.open(dir.file("short.mrc").c_str(), "rb"), 1);
    std::vector<float> out(4, -1.0f);
    // Only 2 of the 4 one-byte pixels exist, so the result is 2 and the last two slots become 0
    // instead of keeping -1; section 1 lies past the end and yields 0.
    EXPECT_EQ(m.read2DIm_32bit(out.data(), 0), 2);
    EXPECT_EQ(out, (std::vector<float>{9.0f, 200.0f, 0.0f, 0.0f}));
    EXPECT_EQ(m.read2DIm_32bit(out.data(), 1), 0);
    m.close();
}

TEST(MRCRead2DIm32bit, AnEmptyImageReadsNothing) {
    rawmrc::TempDir dir;
    Bytes file = rawmrc::header(0, 4, 1, 5, 0);
    // nx is 0, so a section holds no bytes even though 16 bytes follow the header; nothing is read
    // and out keeps -1.
    file.resize(1040, 1);
    rawmrc::writeFile(dir.file("empty.mrc"), file);
    MRC m;
    ASSERT_EQ(m.open(dir.file("empty.mrc").c_str(), "rb"), 1);
    float out = -1.0f;
    EXPECT_EQ(m.read2DIm_32bit(&out, 0), 0);
    EXPECT_EQ(out, -1.0f);
    m.close();
}

}  // namespace
