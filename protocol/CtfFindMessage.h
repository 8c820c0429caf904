// The 208-byte notice that announces a written MRC file to the CTF-find server: the file's path as a
// NUL-terminated char[200] (zero-padded), then a little-endian double. One notice per connection, no reply.
// Sent by the save-image module and the K2 camera server, received by the CTF-find server.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/SocketRecord.h"

struct CtfFindMessage {
    static constexpr size_t kPathBytes = 200;
    static constexpr size_t kDriftOffset = 200;
    static constexpr size_t kSize = 208;

    char path[kPathBytes] = {};
    double drift = 0.0;

    using Bytes = std::array<uint8_t, kSize>;

    // A notice for path, or nothing when the path does not fit in 199 characters (never sent truncated).
    static std::optional<CtfFindMessage> ForPath(std::string_view filePath, double drift = 0.0) {
        if (filePath.size() >= kPathBytes) return std::nullopt;
        CtfFindMessage message;
        std::memcpy(message.path, filePath.data(), filePath.size());
        message.drift = drift;
        return message;
    }

    Bytes Encode() const {
        Bytes bytes{};
        std::memcpy(bytes.data(), path, kPathBytes);
        platform::putField<double>(bytes.data(), kDriftOffset, drift);
        return bytes;
    }

    // The path is cut at its first NUL; a path without one is taken as all 200 characters.
    static CtfFindMessage Decode(const uint8_t* bytes) {
        CtfFindMessage message;
        std::memcpy(message.path, bytes, kPathBytes);
        message.drift = platform::getField<double>(bytes, kDriftOffset);
        return message;
    }

    std::string Path() const { return std::string(path, strnlen(path, kPathBytes)); }
};

static_assert(CtfFindMessage::kDriftOffset + sizeof(double) == CtfFindMessage::kSize);
static_assert(sizeof(CtfFindMessage::path) == CtfFindMessage::kPathBytes);
