/*
 * Tests the readers that move edit text into dialog fields. On success a reader stores the value
 * and returns nothing. On rejection it leaves the field as it was and returns the message to show.
 * Integer reading checks a range and lets the caller choose how a number beyond 32 bits is worded.
 * FloatEditText formats floats for display.
 */
#include "platform/ui/DialogEdits.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr long kInt32Min = INT32_MIN, kInt32Max = INT32_MAX;

// An integer edit takes its field or keeps it with the framework's message; a whole number beyond 32 bits
// is no integer to the camera servers and out of range to Orvane.
TEST(DialogEdits, IntegerEditsTakeTheirFieldOrKeepItWithAMessage) {
    using ui::BeyondInt32;
    // Surrounding blanks and a leading '+' are accepted. In the last four rows BeyondInt32 decides
    // the wording: 2147483648 gets the plain integer message under NotAnInteger and the range
    // message under OutOfRange. The twenty-digit number gets the plain message even under
    // OutOfRange.
    const struct {
        std::string text;
        long min, max;
        BeyondInt32 beyond;
        int32_t field;
        std::optional<std::string> message;
    } cases[] = {
        {" -12 ", kInt32Min, kInt32Max, BeyondInt32::NotAnInteger, -12, std::nullopt},
        {"+7", 1, 100, BeyondInt32::NotAnInteger, 7, std::nullopt},
        {"2147483647", kInt32Min, kInt32Max, BeyondInt32::OutOfRange, INT32_MAX, std::nullopt},
        {"", 1, 100, BeyondInt32::NotAnInteger, 5, "Please enter an integer."},
        {"12a", 1, 100, BeyondInt32::OutOfRange, 5, "Please enter an integer."},
        {"1.5", 1, 100, BeyondInt32::NotAnInteger, 5, "Please enter an integer."},
        {"99999999999999999999", 1, 100, BeyondInt32::OutOfRange, 5, "Please enter an integer."},
        {"0", 1, 100, BeyondInt32::NotAnInteger, 5, "Please enter an integer between 1 and 100."},
        {"80", 1024, 65535, BeyondInt32::OutOfRange, 5, "Please enter an integer between 1024 and 65535."},
        {"2147483648", kInt32Min, kInt32Max, BeyondInt32::NotAnInteger, 5, "Please enter an integer."},
        {"2147483648", kInt32Min, kInt32Max, BeyondInt32::OutOfRange, 5,
         "Please enter an integer between -2147483648 and 2147483647."},
        {"-2147483649", 1, 100, BeyondInt32::OutOfRange, 5, "Please enter an integer between 1 and 100."},
    };
    for (const auto& c : cases) {
        // Each case starts from 5, so a 5 in the table's field column means the text was rejected
        // and the field kept.
        int32_t field = 5;
        EXPECT_EQ(ui::ReadIntegerEdit(c.text, c.min, c.max, field, c.beyond), c.message) << c.text;
        EXPECT_EQ(field, c.field) << c.text;
    }
}

TEST(DialogEdits, FloatEditsTakeANumberAndARangedOneOnlyWithinItsBounds) {
    const struct {
        std::string text;
        bool ranged;
        float field;
        std::optional<std::string> message;
    } cases[] = {
        {"2.5", false, 2.5f, std::nullopt},
        {" 1e3\t", false, 1000.0f, std::nullopt},
        {"-60", false, -60.0f, std::nullopt},
        {"", false, 9.0f, "Please enter a number."},
        {"2s", false, 9.0f, "Please enter a number."},
        {"1e99", false, 9.0f, "Please enter a number."},
        {"12.5", true, 12.5f, std::nullopt},
        {"0", true, 0.0f, std::nullopt},
        {"49", true, 49.0f, std::nullopt},
        {"49.5", true, 9.0f, "Please enter a number between 0 and 49."},
        {"-1", true, 9.0f, "Please enter a number between 0 and 49."},
        {"nan", true, 9.0f, "Please enter a number between 0 and 49."},
        {"x", true, 9.0f, "Please enter a number."},
    };
    for (const auto& c : cases) {
        float field = 9.0f;
        // The ranged overload accepts 0 and 49 inclusive. "nan" fails only the range check and
        // gets the range message, while "x" and "1e99" get the plain number message.
        const auto message =
            c.ranged ? ui::ReadFloatEdit(c.text, 0.0f, 49.0f, field) : ui::ReadFloatEdit(c.text, field);
        EXPECT_EQ(message, c.message) << c.text;
        EXPECT_EQ(field, c.field) << c.text;
    }
}

TEST(DialogEdits, TextEditsTakeAtMostTheirLength) {
    std::string field = "kept";
    // A text exactly at the limit is taken. One more character is refused, and the field keeps
    // "abc".
    EXPECT_EQ(ui::ReadTextEdit("abc", 3, field), std::nullopt);
    EXPECT_EQ(field, "abc");
    EXPECT_EQ(ui::ReadTextEdit("abcd", 3, field), "Enter no more than 3 characters.");
    EXPECT_EQ(field, "abc");
}

TEST(DialogEdits, AFloatIsShownWithSixSignificantDigits) {
    // Values are formatted in the style of %g with six digits: 1234567 becomes 1.23457e+06,
    // 2.7123456 rounds to 2.71235, 100000 stays plain and trailing zeros are dropped.
    const std::pair<float, std::string> cases[] = {
        {2.12f, "2.12"},
        {30000.0f, "30000"},
        {0.07f, "0.07"},
        {100000.0f, "100000"},
        {1234567.0f, "1.23457e+06"},
        {2.7123456f, "2.71235"},
        {-0.5f, "-0.5"},
        {0.0f, "0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(ui::FloatEditText(value), text);
}

}  // namespace
