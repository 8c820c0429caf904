/*
 * Checks the CTF-find request record. The path is zero-padded in a 200-byte field, and the drift
 * follows as a little-endian double at byte 200. A 200-character path is refused rather than cut,
 * and a path field with no terminator still decodes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol/CtfFindMessage.h"

TEST(CtfFindMessage, EncodesPathZeroPaddedAndDriftLittleEndian) {
    const auto message = CtfFindMessage::ForPath("/data/run1/Image0007.mrc", 1.5);
    ASSERT_TRUE(message.has_value());
    const auto bytes = message->Encode();
    EXPECT_EQ(std::memcmp(bytes.data(), "/data/run1/Image0007.mrc", 24), 0);
    for (size_t i = 24; i < 200; ++i) ASSERT_EQ(bytes[i], 0) << i;
    const uint8_t drift[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};  // 1.5 as IEEE 754 binary64
    EXPECT_EQ(std::memcmp(bytes.data() + 200, drift, 8), 0);
    const auto decoded = CtfFindMessage::Decode(bytes.data());
    EXPECT_EQ(decoded.Path(), "/data/run1/Image0007.mrc");
    EXPECT_EQ(decoded.drift, 1.5);
}

TEST(CtfFindMessage, PathsOfTwoHundredCharactersAreNotSentTruncated) {
    // 199 characters leave room for a terminating zero in the 200-byte field; 200 do not, so
    // ForPath returns nothing.
    EXPECT_TRUE(CtfFindMessage::ForPath(std::string(199, 'a')).has_value());
    EXPECT_FALSE(CtfFindMessage::ForPath(std::string(200, 'a')).has_value());
}

TEST(CtfFindMessage, DecodesAPathWithoutTerminator) {
    CtfFindMessage::Bytes bytes;
    bytes.fill('x');
    // With no zero anywhere, the path runs the full 200 bytes.
    EXPECT_EQ(CtfFindMessage::Decode(bytes.data()).Path(), std::string(200, 'x'));
}
