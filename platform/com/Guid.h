/*
 * Defines the GUID value type with member-wise equality and ordering, so a GUID can key a
 * std::map. It also parses GUID text, both at run time and at compile time through consteval guid.
 */
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/Types.h"

struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    // Ordering compares Data1 first, then Data2, then Data3, then the Data4 bytes in turn.
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

namespace com {

constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces.
constexpr std::optional<GUID> parseGuid(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return std::nullopt;
    std::uint8_t bytes[16] = {};
    int n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Offsets 8, 13, 18 and 23 must hold the hyphens. Every other position starts a pair of
        // hex digits, so the loop fills all 16 bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int hi = hexDigit(text[i]);
        const int lo = hexDigit(text[++i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    GUID g;
    // The first three fields take their bytes in text order, most significant first. For example,
    // "01234567-89AB-..." gives Data1 0x01234567 and Data2 0x89AB, while Data4 keeps the last
    // eight bytes as they are written.
    g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
              (std::uint32_t{bytes[2]} << 8) | bytes[3];
    g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    return g;
}

// A GUID from a literal; a malformed literal fails to compile.
consteval GUID guid(const char* text) {
    std::string_view view(text);
    const auto parsed = parseGuid(view);
    // A throw inside a consteval function is not a constant expression, and that is what turns a
    // bad literal into a compile error.
    if (!parsed) throw "malformed GUID literal";
    return *parsed;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in capitals, the registry's form.
std::string toString(const GUID& g);

}  // namespace com

// The system's conversions between a GUID and its braced text.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity);
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
