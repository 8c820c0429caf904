/*
 * Builds and parses the length-prefixed, little-endian messages of the DE wire protocol. Message
 * appends fields to its payload with u8, u32 and text, and reads them back in the same order from
 * an offset that starts at zero. Each read returns nothing when too few bytes remain. SendMessage
 * puts the payload length in front; ReceiveMessage reads the length, bounds it before allocating,
 * then reads the payload.
 */
#include "outside/declient/DeWire.h"

#include "platform/win/SocketRecord.h"

namespace de {

Message& Message::u8(uint8_t value) {
    payload_.push_back(value);
    return *this;
}

Message& Message::u32(uint32_t value) {
    // Least significant byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) payload_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
}

Message& Message::text(const std::string& value) {
    // The text's byte count comes first, then its bytes, with no terminator.
    u32(static_cast<uint32_t>(value.size()));
    payload_.insert(payload_.end(), value.begin(), value.end());
    return *this;
}

std::optional<uint8_t> Message::readU8() {
    // offset_ only advances after such a check, so it never passes the payload's size and the
    // subtraction cannot wrap.
    if (payload_.size() - offset_ < 1) return std::nullopt;
    return payload_[offset_++];
}

std::optional<uint32_t> Message::readU32() {
    if (payload_.size() - offset_ < 4) return std::nullopt;
    // The four bytes at offset_ are read as a uint32.
    const auto value = platform::getField<uint32_t>(payload_.data(), offset_);
    offset_ += 4;
    return value;
}

std::optional<std::string> Message::readText() {
    const auto size = readU32();
    // A length over kMostTextBytes (4096) or beyond the remaining payload fails, with offset_
    // already past the length field.
    if (!size || *size > kMostTextBytes || payload_.size() - offset_ < *size) return std::nullopt;
    std::string value(reinterpret_cast<const char*>(payload_.data() + offset_), *size);
    offset_ += *size;
    return value;
}

bool SendMessage(platform::TcpSocket& socket, const Message& message, platform::Deadline deadline) {
    const auto& payload = message.payload();
    // Four bytes of length, then the payload copied behind them.
    std::vector<uint8_t> bytes(4 + payload.size());
    platform::putField<uint32_t>(bytes.data(), 0, static_cast<uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), bytes.begin() + 4);
    return socket.sendAll(bytes.data(), bytes.size(), deadline);
}

std::optional<Message> ReceiveMessage(platform::TcpSocket& socket, std::optional<platform::Deadline> lengthBy,
                                      std::chrono::milliseconds payloadTime) {
    uint8_t length[4];
    // With no deadline the read of the length waits without limit.
    const bool got = lengthBy ? socket.receiveExactly(length, sizeof length, *lengthBy)
                              : socket.receiveExactly(length, sizeof length);
    if (!got) return std::nullopt;
    const auto size = platform::getField<uint32_t>(length, 0);
    // The length is checked before the vector is allocated, so a bad length cannot force an
    // allocation over 1 MiB.
    if (size > kMostMessageBytes) return std::nullopt;
    std::vector<uint8_t> payload(size);
    // The payload's deadline starts when its length has arrived; an empty payload needs no read.
    if (size > 0 && !socket.receiveExactly(payload.data(), size, platform::DeadlineAfter(payloadTime))) {
        return std::nullopt;
    }
    return Message(std::move(payload));
}

}  // namespace de
