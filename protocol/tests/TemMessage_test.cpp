/*
 * Checks the fixed byte layout of a TEM message record. Decoding reads each result from its own
 * offset. Encoding writes each field at its offset and carries the reserved bytes through
 * unchanged, so decoding the encoded bytes gives back an identical record.
 */
#include "protocol/TemMessage.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/win/SocketRecord.h"

namespace {

using platform::getField;
using platform::putField;

TEST(TemMessage, RepliesAreReadFromTheOffsetsOfTheirCommand) {
    TemMessageBytes reply{};
    // Each field sits at its own offset with its own value, so a decoder reading from the wrong
    // place would see another field's value or zero.
    putField<int32_t>(reply.data(), 0, TEM_GET_HT);
    putField<int16_t>(reply.data(), 34, 300);
    putField<int32_t>(reply.data(), 24, 59000);
    putField<int32_t>(reply.data(), 40, 2);
    putField<double>(reply.data(), 8, -2e-6);
    putField<double>(reply.data(), 16, 1.5);
    const TemMessage message = DecodeTemMessage(reply.data());
    EXPECT_EQ(message.command, TEM_GET_HT);
    EXPECT_EQ(message.shortValue, 300);  // high tension (37) and spot size (16)
    EXPECT_EQ(message.intValue, 59000);  // magnification (10)
    EXPECT_EQ(message.mode, 2);          // low-dose mode (49)
    EXPECT_EQ(message.value1, -2e-6);
    EXPECT_EQ(message.value2, 1.5);
}

TEST(TemMessage, EncodesFieldsAndKeepsReservedBytes) {
    TemMessage message;
    message.command = TEM_SET_STAGE_XY;
    message.value1 = 1e-6;
    message.value2 = -3e-6;
    message.flag = 1;
    message.mode = 3;
    // reserved36[1] is byte 37 and reserved49[6] is byte 55, which the byte checks below expect to
    // hold these values.
    message.reserved36[1] = 0x5A;
    message.reserved49[6] = 0x77;
    const TemMessageBytes bytes = EncodeTemMessage(message);
    // This fixes TEM_SET_STAGE_XY's code on the wire at 7.
    EXPECT_EQ(getField<int32_t>(bytes.data(), 0), 7);
    EXPECT_EQ(getField<double>(bytes.data(), 8), 1e-6);
    EXPECT_EQ(getField<double>(bytes.data(), 16), -3e-6);
    EXPECT_EQ(bytes[32], 1);
    EXPECT_EQ(getField<int32_t>(bytes.data(), 40), 3);
    EXPECT_EQ(bytes[37], 0x5A);
    EXPECT_EQ(bytes[55], 0x77);
    const TemMessage back = DecodeTemMessage(bytes.data());
    // A whole-record byte comparison, so every field, reserved arrays included, must survive the
    // round trip.
    EXPECT_EQ(std::memcmp(&back, &message, sizeof message), 0);
}

}  // namespace
