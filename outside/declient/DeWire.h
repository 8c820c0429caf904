#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/Socket.h"

// The messages between the DE client library stand-in and the DE server stand-in. Each message is a
// little-endian uint32 payload length followed by the payload: an operation byte (requests) or a result byte
// (replies), then fields, integers little-endian and texts as a uint32 length and their bytes.
namespace de {

enum class Op : uint8_t {
    Names = 1,        // reply: uint32 count, count texts
    SetCamera = 2,    // text name
    SetProperty = 3,  // text name, text value
    GetProperty = 4,  // text name; reply: text value
    GetImage = 5,     // uint32 bytes; reply: uint32 bytes, then the pixels on the image connection
};

// The first reply on the command connection: the session the image connection names to join it.
inline constexpr size_t kHelloSize = 8;
// One byte on the image connection once it joined its session.
inline constexpr uint8_t kJoined = 1;

// Bounds of what either side accepts before it allocates.
inline constexpr uint32_t kMostMessageBytes = 1 << 20;
inline constexpr uint32_t kMostTextBytes = 4096;

class Message {
public:
    Message() = default;
    explicit Message(std::vector<uint8_t> payload) : payload_(std::move(payload)) {}

    Message& u8(uint8_t value);
    Message& u32(uint32_t value);
    Message& text(const std::string& value);
    const std::vector<uint8_t>& payload() const { return payload_; }

    // Reading from the start; each read fails once the payload is short.
    std::optional<uint8_t> readU8();
    std::optional<uint32_t> readU32();
    std::optional<std::string> readText();
    bool atEnd() const { return offset_ == payload_.size(); }

private:
    std::vector<uint8_t> payload_;
    size_t offset_ = 0;
};

// Sends a message: its length and payload.
bool SendMessage(platform::TcpSocket& socket, const Message& message, platform::Deadline deadline);
// Receives one message: its length by lengthBy (without limit when empty), then its payload within
// payloadTime; nothing on a closed connection, a time-out or a length beyond kMostMessageBytes.
std::optional<Message> ReceiveMessage(platform::TcpSocket& socket, std::optional<platform::Deadline> lengthBy,
                                      std::chrono::milliseconds payloadTime);

}  // namespace de
