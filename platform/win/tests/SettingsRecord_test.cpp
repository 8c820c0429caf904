/*
 * Tests win::TextField, which stores a std::string in a fixed-width field of a record, here 8
 * bytes followed by an int32. On writing, the text is padded with NULs and cut to leave room for
 * one. On reading, the text stops at a NUL, the field's end or the data's end, and with no data
 * the old value is kept.
 */
#include "platform/win/SettingsRecord.h"

#include <gtest/gtest.h>

namespace {

struct Texts {
    std::string a;
    int32_t n = 5;
    void Fields(win::RecordFields& f) {
        win::TextField(f, a, 8);
        f.Field(n);
    }
};

std::vector<uint8_t> Written(Texts texts) {
    win::RecordWriter writer;
    texts.Fields(writer);
    return writer.Bytes();
}

TEST(TextField, WritesPaddedAndCutToLeaveTheNul) {
    EXPECT_EQ(Written({"abc", 1}), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    // Ten characters are cut to width minus one: 7 characters and a NUL.
    EXPECT_EQ(Written({"abcdefghij", 1}),
              (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0, 1, 0, 0, 0}));
}

TEST(TextField, ReadsUpToTheNulTheFieldsEndOrTheFilesEnd) {
    const struct {
        std::vector<uint8_t> bytes;
        std::string text;
        int32_t n;
    } cases[] = {
        {{'x', 0, 'j', 'u', 'n', 'k', 0, 0, 2, 0, 0, 0}, "x", 2},  // bytes after the NUL are ignored
        {{'1', '2', '3', '4', '5', '6', '7', '8', 3, 0, 0, 0}, "12345678", 3},  // no NUL: the whole field
        {{'a', 'b', 'c'}, "abc", 5},  // the file ends inside the field
        {{}, "kept", 5},              // the file ends before it
    };
    for (const auto& c : cases) {
        Texts texts{"kept", 5};
        win::RecordReader reader(c.bytes);
        texts.Fields(reader);
        EXPECT_EQ(texts.a, c.text);
        EXPECT_EQ(texts.n, c.n);
    }
}

}  // namespace
