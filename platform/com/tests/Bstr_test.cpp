/*
 * Tests the BSTR helpers: lengths kept in UTF-16 units and bytes with embedded NULs, null treated
 * as empty, odd byte lengths, and UTF-8/UTF-16 conversion that substitutes U+FFFD for broken
 * input.
 */
#include "platform/com/Bstr.h"

#include <gtest/gtest.h>

namespace {

TEST(BstrTest, KeepsEmbeddedNulsAndByteLength) {
    const char16_t text[] = {u'a', 0, u'b', 0, 0};
    com::Bstr b(std::u16string_view(text, 4));
    EXPECT_EQ(SysStringLen(b.get()), 4u);
    // Each UTF-16 unit is two bytes, so 4 units give 8 bytes.
    EXPECT_EQ(SysStringByteLen(b.get()), 8u);
    EXPECT_EQ(com::view(b.get()), std::u16string_view(text, 4));
    EXPECT_EQ(b.get()[4], 0);  // NUL-terminated behind the text
}

TEST(BstrTest, NullIsTheEmptyString) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(com::view(nullptr), u"");
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
}

TEST(BstrTest, ByteLengthMayBeOdd) {
    BSTR b = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    // The length in units is the byte length halved and rounded down: 3 bytes give 1 unit.
    EXPECT_EQ(SysStringLen(b), 1u);
    SysFreeString(b);
}

TEST(BstrTest, Utf8RoundTripsAndReplacesBrokenSequences) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {{"MarlCCD.K2Camera", u"MarlCCD.K2Camera"},
                 {"\xC3\xA5ngstr\xC3\xB6m", u"\u00E5ngstr\u00F6m"},
                 {"\xF0\x9F\x94\xAC", u"\U0001F52C"},
                 {"", u""}};
    for (const auto& c : cases) {
        EXPECT_EQ(com::toUtf16(c.utf8), c.utf16);
        EXPECT_EQ(com::toUtf8(c.utf16), c.utf8);
    }
    // A truncated sequence at the end, or a byte that cannot start one, becomes a single U+FFFD.
    EXPECT_EQ(com::toUtf16("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(com::toUtf16("\xFF"
                           "b"),
              u"\uFFFDb");
    // A lone high surrogate cannot be encoded, so it comes out as the UTF-8 form of U+FFFD.
    EXPECT_EQ(com::toUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
