/*
 * Checks GUID text handling: com::guid parses the braced form at compile time and toString prints
 * it back in upper case. parseGuid accepts the unbraced lower-case form and refuses empty,
 * unclosed, non-hex or misplaced-dash text. StringFromGUID2 and CLSIDFromString round-trip the
 * braced form.
 */
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

namespace {

TEST(GuidTest, ParsesAndPrintsTheBracedForm) {
    constexpr GUID g = com::guid("{6EE0F05D-A9F2-4D79-BC92-EE55CFA9A1D8}");
    EXPECT_EQ(g.Data1, 0x6EE0F05Du);
    EXPECT_EQ(g.Data4[7], 0xD8);
    EXPECT_EQ(com::toString(g), "{6EE0F05D-A9F2-4D79-BC92-EE55CFA9A1D8}");
    EXPECT_EQ(com::parseGuid("6ee0f05d-a9f2-4d79-bc92-ee55cfa9a1d8"), g);
    for (const char* bad : {"", "{6EE0F05D-A9F2-4D79-BC92-EE55CFA9A1D8",
                            "6EE0F05D-A9F2-4D79-BC92-EE55CFA9A1DX", "6EE0F05DA-9F2-4D79-BC92-EE55CFA9A1D8"}) {
        EXPECT_FALSE(com::parseGuid(bad)) << bad;
    }
    OLECHAR text[39];
    EXPECT_EQ(StringFromGUID2(g, text, 39), 39);
    CLSID back;
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, g);
    // The braced form is 38 characters, and with its terminator it needs 39 units, so a 38-unit
    // buffer makes the call return 0.
    EXPECT_EQ(StringFromGUID2(g, text, 38), 0);
}

}  // namespace
