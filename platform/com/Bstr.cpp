/*
 * Allocates each BSTR as one calloc block holding a 32-bit byte count, the text and a two-byte
 * zero, with the BSTR pointing just past the count. The length functions read that count back, so
 * they take only pointers these functions returned. toUtf8 and toUtf16 convert between UTF-16 and
 * UTF-8, putting U+FFFD in place of malformed input.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

// Room for the length prefix, `bytes` bytes of text and a two-byte NUL.
BSTR allocateBytes(std::size_t bytes) {
    // Keeps the whole block within 32 bits: the largest accepted count is 0xFFFFFFFF - 4 - 2 =
    // 0xFFFFFFF9 bytes, so 0xFFFFFFFA gives null.
    if (bytes > std::numeric_limits<std::uint32_t>::max() - kPrefix - 2) return nullptr;
    // calloc zeroes the block, which gives the terminator and zeroed text when no text is copied.
    auto* block = static_cast<unsigned char*>(std::calloc(1, kPrefix + bytes + 2));
    if (!block) return nullptr;
    const auto length = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &length, kPrefix);
    return reinterpret_cast<BSTR>(block + kPrefix);
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // An overlong count makes allocateBytes return null, and nothing is copied.
    BSTR result = allocateBytes(std::size_t{length} * sizeof(OLECHAR));
    if (result && text) std::memcpy(result, text, std::size_t{length} * sizeof(OLECHAR));
    return result;
}

BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
    BSTR result = allocateBytes(length);
    if (result && bytes) std::memcpy(result, bytes, length);
    return result;
}

void SysFreeString(BSTR text) {
    if (text) std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    std::uint32_t length;
    std::memcpy(&length, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
    return length;
}

UINT SysStringLen(BSTR text) {
    // An odd byte count from SysAllocStringByteLen rounds down: 5 bytes give 2 characters.
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

namespace com {

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; ++i
            // consumes the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the number of continuation bytes; a stray continuation byte or 0xF8
        // and above gives -1.
        int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // All continuation bytes must lie inside the text: i + extra must be below the size.
        bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cont & 0x3F);
        }
        if (!ok || c > 0x10FFFF) {
            out += u'\uFFFD';
            // Only the lead byte is skipped, so the bytes after a broken sequence are decoded
            // afresh.
            ++i;
            continue;
        }
        i += 1 + extra;
        // Example: U+1F600 leaves 0xF600, giving D800 + 0x3D = D83D, then DC00 + 0x200 = DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

}  // namespace com
