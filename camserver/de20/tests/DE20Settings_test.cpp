/*
 * Checks that a settings record serialises field by field into a 1068-byte block and reads back
 * the same. It also checks that a truncated block fills only the fields it fully holds, and that
 * the rest keep the dialog's defaults.
 */
#include "camserver/de20/DE20Settings.h"

#include <gtest/gtest.h>

#include "platform/win/SocketRecord.h"

namespace {

TEST(DE20SettingsRecord, IsWrittenFieldByFieldAtItsOffsets) {
    DE20SettingsRecord record;
    record.emCameraIndex = 1;
    record.tvCameraIndex = 2;
    record.framesPerSecond = 40;
    record.suffix = "movie";
    record.filmNumber = -7;
    record.saveMovie = 1;
    record.emCorrection = 0;
    record.tvCorrection = 1;
    record.emExportRefs = 1;
    record.tvExportRefs = 0;
    record.emRefExposure = 0.5f;
    record.tvRefExposure = 3.25f;
    win::RecordWriter writer;
    record.Fields(writer);
    const std::vector<uint8_t>& bytes = writer.Bytes();
    // Twelve bytes of three ints, a 1024-byte suffix from offset 12 to 1035, then six ints and two
    // floats: 12 + 1024 + 32 = 1068.
    ASSERT_EQ(bytes.size(), 1068u);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 0), 1);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 4), 2);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 8), 40);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 12)), "movie");
    // The suffix field's last byte stays zero, so a stored suffix is always terminated.
    EXPECT_EQ(bytes[1035], 0);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 1036), -7);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 1040), 1);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 1044), 0);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 1048), 1);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 1052), 1);
    EXPECT_EQ(platform::getField<int32_t>(bytes.data(), 1056), 0);
    EXPECT_EQ(platform::getField<float>(bytes.data(), 1060), 0.5f);
    EXPECT_EQ(platform::getField<float>(bytes.data(), 1064), 3.25f);

    // The block is read back into a fresh record through the same Fields call, so one field list
    // serves both directions.
    DE20SettingsRecord read;
    win::RecordReader reader(bytes);
    read.Fields(reader);
    EXPECT_EQ(read.suffix, "movie");
    EXPECT_EQ(read.filmNumber, -7);
    EXPECT_EQ(read.tvRefExposure, 3.25f);
}

TEST(DE20SettingsRecord, DefaultsAreTheDialogsAndAShortFileKeepsTheRest) {
    const DE20SettingsRecord defaults;
    EXPECT_EQ(defaults.framesPerSecond, 25);
    EXPECT_EQ(defaults.suffix, "stack");
    EXPECT_EQ(defaults.emCorrection, 2);
    EXPECT_EQ(defaults.tvCorrection, 2);
    EXPECT_EQ(defaults.emRefExposure, 2.0f);
    EXPECT_EQ(defaults.tvRefExposure, 2.0f);

    // Three whole fields and the start of the suffix.
    std::vector<uint8_t> bytes = {1, 0, 0, 0, 1, 0, 0, 0, 50, 0, 0, 0, 'a', 'b'};
    // Fourteen bytes cover emCameraIndex, tvCameraIndex and framesPerSecond, plus two characters
    // of the suffix, which are still taken.
    DE20SettingsRecord record;
    win::RecordReader reader(bytes);
    record.Fields(reader);
    EXPECT_EQ(record.emCameraIndex, 1);
    EXPECT_EQ(record.framesPerSecond, 50);
    EXPECT_EQ(record.suffix, "ab");
    // Fields after the cut keep the values the constructor gave them rather than zeros.
    EXPECT_EQ(record.filmNumber, 0);
    EXPECT_EQ(record.emCorrection, 2);
    EXPECT_EQ(record.tvRefExposure, 2.0f);
}

}  // namespace
