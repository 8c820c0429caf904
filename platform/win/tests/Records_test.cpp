/*
 * Tests win::RecordWriter and win::RecordReader. One Describe method walks a struct's fields, so
 * the same list both writes and reads a record. Fields are stored little-endian with no padding,
 * and char arrays take their full fixed length. A reader given fewer bytes fills only whole fields
 * and leaves the rest at their defaults, while one given more stops at the record's end.
 * RecordFiles covers WriteFileReplacing and ReadFilePrefix in a per-test temporary folder.
 */
#include "platform/win/Records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// A sample record: int32, uint8, uint16, char[6], float, double.
struct Sample {
    int32_t number = -2;
    uint8_t flag = 7;
    uint16_t port = 6003;
    char name[6] = "abc";
    float ratio = 1.5f;
    double value = -0.25;

    // The order of these calls is the byte layout. Reading and writing both follow it, so
    // reordering them changes the file format.
    void Describe(win::RecordFields& r) {
        r.Field(number);
        r.Field(flag);
        r.Field(port);
        r.Chars(name);
        r.Field(ratio);
        r.Field(value);
    }
};
// The sizes are summed with no padding, which gives 25 bytes.
constexpr size_t kSampleBytes = 4 + 1 + 2 + 6 + 4 + 8;

std::vector<uint8_t> Write(Sample s) {
    win::RecordWriter writer;
    s.Describe(writer);
    return writer.Bytes();
}

TEST(Records, WritesFieldsLittleEndianWithoutPadding) {
    auto bytes = Write(Sample{});
    ASSERT_EQ(bytes.size(), kSampleBytes);
    const std::vector<uint8_t> expected = {0xFE, 0xFF, 0xFF, 0xFF,                     // -2
                                           0x07,                                       // flag
                                           0x73, 0x17,                                 // 6003
                                           'a',  'b',  'c',  0,    0, 0,               // name
                                           0x00, 0x00, 0xC0, 0x3F,                     // 1.5f
                                           0,    0,    0,    0,    0, 0, 0xD0, 0xBF};  // -0.25
    EXPECT_EQ(bytes, expected);
}

TEST(Records, ReadsBackWhatWasWritten) {
    Sample written{
        .number = 123456, .flag = 1, .port = 65535, .name = "hello", .ratio = -3.f, .value = 1e300};
    auto bytes = Write(written);
    Sample read{};
    win::RecordReader reader(bytes);
    read.Describe(reader);
    // Complete is true only when every field was filled from the input.
    EXPECT_TRUE(reader.Complete());
    EXPECT_EQ(read.number, 123456);
    EXPECT_EQ(read.flag, 1);
    EXPECT_EQ(read.port, 65535);
    EXPECT_STREQ(read.name, "hello");
    EXPECT_EQ(read.ratio, -3.f);
    EXPECT_EQ(read.value, 1e300);
}

TEST(Records, ShortInputFillsOnlyWholeFieldsAndKeepsDefaults) {
    Sample source{.number = 9, .flag = 2, .port = 80, .name = "xyz", .ratio = 4.f, .value = 8.0};
    auto bytes = Write(source);
    struct Case {
        size_t length;
        int32_t number;
        uint8_t flag;
        uint16_t port;
        const char* name;
    };
    // Each length cuts the record at or inside a field. With 3 bytes the 4-byte number keeps -2,
    // while 4 fill it. The port needs 7 bytes. The name spans bytes 7 to 12, so 12 leave it at
    // "abc" and 13 fill it.
    const Case cases[] = {
        {0, -2, 7, 6003, "abc"}, {3, -2, 7, 6003, "abc"}, {4, 9, 7, 6003, "abc"}, {6, 9, 2, 6003, "abc"},
        {7, 9, 2, 80, "abc"},    {12, 9, 2, 80, "abc"},   {13, 9, 2, 80, "xyz"},
    };
    for (const auto& c : cases) {
        Sample read{};
        win::RecordReader reader(std::span<const uint8_t>(bytes).first(c.length));
        read.Describe(reader);
        EXPECT_EQ(read.number, c.number) << c.length;
        EXPECT_EQ(read.flag, c.flag) << c.length;
        EXPECT_EQ(read.port, c.port) << c.length;
        EXPECT_STREQ(read.name, c.name) << c.length;
        // No case reaches the ratio, so it keeps its default and the reader is never Complete.
        EXPECT_EQ(read.ratio, 1.5f) << c.length;
        EXPECT_FALSE(reader.Complete()) << c.length;
    }
}

TEST(Records, LongerInputTailIsIgnoredAndCharFieldsAreNulTerminated) {
    auto bytes = Write(Sample{});
    // Bytes 7 to 12 are the name field, overwritten with six Q characters.
    std::memset(bytes.data() + 7, 'Q', 6);  // name without a NUL
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
    Sample read{};
    win::RecordReader reader(bytes);
    read.Describe(reader);
    EXPECT_TRUE(reader.Complete());
    // Consumed stops at the record's 25 bytes, and the five extra bytes are left unread.
    EXPECT_EQ(reader.Consumed(), kSampleBytes);
    // The reader forces the array's last byte to NUL, so only five Qs read back.
    EXPECT_STREQ(read.name, "QQQQQ");
    EXPECT_EQ(read.value, -0.25);
}

class RecordFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("records_test_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(RecordFiles, ReplacingWritesCompleteFileAndLeavesNoTemporary) {
    auto path = folder_ / "a.dat";
    std::ofstream(path) << "old contents that are longer";
    const std::vector<uint8_t> bytes = {1, 2, 3};
    ASSERT_TRUE(win::WriteFileReplacing(path, bytes));
    EXPECT_EQ(win::ReadFilePrefix(path, 100), bytes);
    // Exactly one entry remains, so no temporary file was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

TEST_F(RecordFiles, ReplacingInAMissingFolderFailsCleanly) {
    const std::vector<uint8_t> bytes = {1};
    EXPECT_FALSE(win::WriteFileReplacing(folder_ / "missing" / "a.dat", bytes));
}

TEST_F(RecordFiles, ReadPrefixStopsAtTheLimitAndMissingFileGivesNothing) {
    auto path = folder_ / "b.dat";
    std::ofstream(path) << "abcdef";
    EXPECT_EQ(win::ReadFilePrefix(path, 4), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(win::ReadFilePrefix(path, 100)->size(), 6u);
    EXPECT_FALSE(win::ReadFilePrefix(folder_ / "none.dat", 100));
}

TEST_F(RecordFiles, ReadPrefixOfAFileLongerThanOneReadGivesItsBytesInOrder) {
    auto path = folder_ / "long.dat";
    std::vector<uint8_t> bytes(200 * 1024 + 7);
    // Adding i/251 breaks the 256-byte period of i*7, so a chunk read at the wrong offset would
    // not match.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    ASSERT_TRUE(win::WriteFileReplacing(path, bytes));
    // The limits sit around 64 KiB, inside the file, at its 204807 bytes, one past that, and far
    // beyond. Each result must be exactly the first min(limit, size) bytes.
    for (size_t limit :
         {size_t{65536}, size_t{65537}, size_t{150000}, bytes.size(), bytes.size() + 1, size_t{16} << 20}) {
        const auto got = win::ReadFilePrefix(path, limit);
        ASSERT_TRUE(got) << limit;
        const size_t expected = std::min(limit, bytes.size());
        EXPECT_TRUE(std::equal(got->begin(), got->end(), bytes.begin(), bytes.begin() + expected) &&
                    got->size() == expected)
            << limit;
    }
}

}  // namespace
