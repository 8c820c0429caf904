/*
 * Converts a TemMessage to and from its 56-byte wire form, field by field at fixed offsets. Encode
 * and decode mirror each other offset for offset, and the reserved bytes are copied unchanged, so
 * a decoded reply encodes back to the same bytes. Any change to a field's offset or width has to
 * be made in both functions and in the header's static_asserts.
 */
#include "protocol/TemMessage.h"

#include <cstring>

#include "platform/win/SocketRecord.h"

using platform::getField;
using platform::putField;

TemMessageBytes EncodeTemMessage(const TemMessage& message) {
    // Value-initialised, although each of the 56 bytes is then written by a field or a reserved
    // copy.
    TemMessageBytes bytes{};
    uint8_t* b = bytes.data();
    putField(b, 0, message.command);
    std::memcpy(b + 4, message.reserved4, 4);
    putField(b, 8, message.value1);
    putField(b, 16, message.value2);
    putField(b, 24, message.intValue);
    std::memcpy(b + 28, message.reserved28, 4);
    // One-byte fields at 32 and 33 fill the gap before the 16-bit field at 34.
    putField(b, 32, message.flag);
    putField(b, 33, message.reserved33);
    putField(b, 34, message.shortValue);
    std::memcpy(b + 36, message.reserved36, 4);
    putField(b, 40, message.mode);
    std::memcpy(b + 44, message.reserved44, 4);
    // Written as given; TemServerClient::Request sets it to 0 before encoding.
    putField(b, 48, message.reserved48);
    std::memcpy(b + 49, message.reserved49, 7);
    return bytes;
}

// The caller must supply at least 56 readable bytes.
TemMessage DecodeTemMessage(const uint8_t* b) {
    TemMessage message;
    message.command = getField<int32_t>(b, 0);
    std::memcpy(message.reserved4, b + 4, 4);
    message.value1 = getField<double>(b, 8);
    message.value2 = getField<double>(b, 16);
    message.intValue = getField<int32_t>(b, 24);
    std::memcpy(message.reserved28, b + 28, 4);
    message.flag = getField<uint8_t>(b, 32);
    message.reserved33 = getField<uint8_t>(b, 33);
    message.shortValue = getField<int16_t>(b, 34);
    std::memcpy(message.reserved36, b + 36, 4);
    message.mode = getField<int32_t>(b, 40);
    std::memcpy(message.reserved44, b + 44, 4);
    message.reserved48 = getField<uint8_t>(b, 48);
    std::memcpy(message.reserved49, b + 49, 7);
    return message;
}
