/*
 * Unit tests of the camera command codec, of ImageSizeOf and of EmChunkLength. They check field
 * offsets and byte order, image sizes from area and binning, and the chunk lengths of an image.
 * Size cases cover zero or negative binning, inverted or empty areas, and images of 2^31 bytes or
 * more, all of which give 0 x 0.
 */
#include "protocol/CameraCommand.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(CameraCommand, EncodesEveryFieldAtItsOffsetLittleEndian) {
    CameraCommand command;
    command.exposureMs = 0x01020304;
    command.left = 5;
    command.top = 6;
    command.right = 1023;
    command.bottom = -2;
    command.binX = 2;
    command.binY = 3;
    command.stop = 1;
    command.reserved[0] = command.reserved[1] = command.reserved[2] = 0xAA;  // never sent
    const CameraCommandBytes bytes = EncodeCameraCommand(command);
    // Worked bytes: 0x01020304 encodes as 04 03 02 01, right 1023 as FF 03 00 00, bottom -2 as FE
    // FF FF FF, and stop as a four-byte slot with the reserved bytes left 0.
    const CameraCommandBytes expected = {4,    3,    2,    1,    5, 0, 0, 0, 6, 0, 0, 0, 0xFF, 3, 0, 0,
                                         0xFE, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 3, 0, 0, 0, 1,    0, 0, 0};
    EXPECT_EQ(bytes, expected);
    const CameraCommand decoded = DecodeCameraCommand(bytes.data());
    EXPECT_EQ(decoded.exposureMs, command.exposureMs);
    EXPECT_EQ(decoded.bottom, -2);
    EXPECT_EQ(decoded.binY, 3);
    EXPECT_EQ(decoded.stop, 1);
}

struct RegionCase {
    int32_t left, top, right, bottom, binX, binY;
    CameraImageSize size;
};

class ImageSize : public ::testing::TestWithParam<RegionCase> {};

TEST_P(ImageSize, FollowsTheAreaAndBinningTruncated) {
    const RegionCase c = GetParam();
    CameraCommand command;
    command.left = c.left;
    command.top = c.top;
    command.right = c.right;
    command.bottom = c.bottom;
    command.binX = c.binX;
    command.binY = c.binY;
    EXPECT_EQ(ImageSizeOf(command), c.size);
}

// The side is (right - left + 1) / bin, truncated: 1024 / 2 = 512 and 1023 / 2 = 511. 32768 x
// 16384 floats are exactly 2^31 bytes and give 0 x 0, and 536870911 floats are 2^31 - 4 bytes and
// are kept. At the largest area, bin 65536 gives 32767 per side, whose image is too big, while bin
// 131072 gives 16383 per side, which fits.
INSTANTIATE_TEST_SUITE_P(
    Regions, ImageSize,
    ::testing::Values(
        RegionCase{0, 0, 1023, 1023, 2, 2, {512, 512}}, RegionCase{0, 0, 1022, 1022, 2, 2, {511, 511}},
        RegionCase{0, 0, 1023, 1023, 1, 1, {1024, 1024}}, RegionCase{0, 0, 1023, 511, 1, 2, {1024, 256}},
        RegionCase{0, 0, 1023, 1023, 0, 1, {0, 0}}, RegionCase{0, 0, 1023, 1023, 1, -1, {0, 0}},
        RegionCase{10, 0, 9, 1023, 1, 1, {0, 0}}, RegionCase{0, 0, 0, 0, 2, 2, {0, 0}},
        RegionCase{INT_MIN, 0, INT_MAX, 0, 1, 1, {0, 0}},
        RegionCase{0, 0, 32767, 16383, 1, 1, {0, 0}},  // 2^31 bytes: one too many
        RegionCase{0, 0, 32767, 16382, 1, 1, {32768, 16383}},
        // Sides near 2^31 and 2^32, whose products overflow 64 bits once multiplied by 4.
        RegionCase{0, 0, 2147483646, 2147483646, 1, 1, {0, 0}},
        RegionCase{INT_MIN, INT_MIN, INT_MAX, INT_MAX, 1, 1, {0, 0}},
        RegionCase{0, 0, 2147483646, 0, 1, 1, {0, 0}}, RegionCase{0, 0, 0, INT_MAX - 1, 1, 1, {0, 0}},
        RegionCase{0, 0, 536870910, 0, 1, 1, {536870911, 1}},  // 2^31 - 4 bytes
        RegionCase{0, 0, 536870911, 0, 1, 1, {0, 0}}, RegionCase{0, 0, 0, 536870910, 1, 1, {1, 536870911}},
        RegionCase{0, 0, INT_MAX - 1, INT_MAX - 1, 65536, 65536, {0, 0}},  // 32767 x 32767
        RegionCase{0, 0, INT_MAX - 1, INT_MAX - 1, 131072, 131072, {16383, 16383}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// 67108864 bytes (64 MiB) are 64 full chunks, so index 64 is 0. Chunk 2 of 2621440 bytes is the
// 524288-byte remainder.
TEST(EmChunks, AreOneMebibyteAtMostAndEndShort) {
    EXPECT_EQ(EmChunkLength(67108864, 0), 1048576);
    EXPECT_EQ(EmChunkLength(67108864, 63), 1048576);
    EXPECT_EQ(EmChunkLength(67108864, 64), 0);
    EXPECT_EQ(EmChunkLength(262144, 0), 262144);
    EXPECT_EQ(EmChunkLength(2621440, 2), 524288);
    EXPECT_EQ(EmChunkLength(0, 0), 0);
}

}  // namespace
