/*
 * Tests the two table builders over one set of plain and atomic fields. SettingsTable maps fields
 * to byte offsets of a binary record that win::RecordWriter and RecordReader carry, and resets the
 * fields to defaults. PropertyTable lays the fields out as property-grid groups, one of them a
 * value list, and reads edits back by position. Table builds the PropertyTable that both property
 * tests share.
 */
#include "talmera4/core/SettingsTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// Fields of every kind the tables serve, plain and atomic.
struct Fields {
    int32_t number = 7;
    std::atomic<uint8_t> flag{2};
    std::atomic<float> ratio{0.5f};
    uint16_t port = 6000;
    double scale = 1e-4;
    int32_t mode = 1;
    // Eight bytes including the terminator, so a text longer than seven characters is cut when
    // stored.
    char text[8] = "abc";
    uint32_t count = 3;
};

PropertyTable Table(Fields& f) {
    PropertyTable table;
    table.Group("First")
        .Int("Number", f.number, "a number")
        .Bool("Flag", f.flag, "a flag")
        .Float("Ratio", f.ratio, "r");
    table.ValueList("Second")
        .UInt16("Port", f.port, "p")
        .Double("Scale", f.scale, "s")
        .Option("Mode", f.mode, {"zero", "one"}, "m")
        .Text("Text", f.text, "t")
        .Unsigned("Count", f.count, "c")
        .ShownOnly();
    return table;
}

TEST(SettingsTableRecord, WritesFieldsInOrderReadsAShortRecordAsFarAsItGoesAndSetsDefaults) {
    Fields f;
    SettingsTable table;
    table.Field("Number", 0, f.number, -3)
        .Field("Flag", 4, f.flag, 1)
        .Chars("Text", 5, f.text, "xy")
        .Field("Ratio", 13, f.ratio, 0.25);
    // The record ends with the four-byte float at offset 13, so its size is 17. Chars writes the
    // text's whole eight-byte buffer, zero padded after "abc".
    EXPECT_EQ(table.Size(), 17u);
    win::RecordWriter writer;
    table.Record(writer);
    const std::vector<uint8_t> expected = {7, 0, 0, 0, 2, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0x3F};
    EXPECT_EQ(writer.Bytes(), expected);

    // SetDefaults writes the last argument of each Field and Chars call into its field.
    table.SetDefaults();
    EXPECT_EQ(f.number, -3);
    EXPECT_EQ(f.flag, 1);
    EXPECT_STREQ(f.text, "xy");
    EXPECT_EQ(f.ratio, 0.25f);

    // Six bytes: the number and the flag; the text does not fit whole and keeps its value, as do the rest.
    win::RecordReader reader(std::span<const uint8_t>(expected).first(6));
    table.Record(reader);
    EXPECT_EQ(f.number, 7);
    EXPECT_EQ(f.flag, 2);
    EXPECT_STREQ(f.text, "xy");
    EXPECT_EQ(f.ratio, 0.25f);
}

TEST(SettingsTableProperties, ShowsEveryKindAndReadsBackByPositionWhatIsNotShownOnly) {
    Fields f;
    f.mode = 5;  // no option of its own: shown empty
    const PropertyTable table = Table(f);
    ui::PropertyGrid grid;
    grid.AddGroup(ui::PropertyGroup::Plain("Basic"));
    for (auto& group : table.Groups()) grid.AddGroup(std::move(group));
    ASSERT_EQ(grid.GetGroupCount(), 3);
    EXPECT_FALSE(grid.GetGroups()[1].valueList);
    EXPECT_TRUE(grid.GetGroups()[2].valueList);
    EXPECT_EQ(grid.GetInt(1, 0), 7);
    EXPECT_TRUE(grid.GetBool(1, 1));
    EXPECT_EQ(grid.GetFloat(1, 2), 0.5f);
    EXPECT_EQ(grid.GetUInt16(2, 0), 6000);
    EXPECT_EQ(grid.GetDouble(2, 1), 1e-4);
    EXPECT_EQ(grid.GetText(2, 2), "");
    EXPECT_EQ(grid.GetText(2, 3), "abc");
    EXPECT_EQ(grid.GetUnsigned(2, 4), 3u);

    const struct {
        int group, item;
        std::string text;
    } edits[] = {{1, 0, "-12"}, {1, 1, "false"}, {1, 2, "0.75"},       {2, 0, "6123"},
                 {2, 1, "2.5"}, {2, 2, "one"},   {2, 3, "abcdefghij"}, {2, 4, "9"}};
    // An option is edited by its text: "one" is stored as index 1.
    for (const auto& e : edits) ASSERT_TRUE(grid.Edit(e.group, e.item, e.text)) << e.text;
    // Read starts the table's groups at grid group 1, after the Basic group, and Store writes the
    // values into the fields. Count is ShownOnly, so it is not written back.
    table.Store(table.Read(grid, 1));
    EXPECT_EQ(f.number, -12);
    EXPECT_EQ(f.flag, 0);
    EXPECT_EQ(f.ratio, 0.75f);
    EXPECT_EQ(f.port, 6123);
    EXPECT_EQ(f.scale, 2.5);
    EXPECT_EQ(f.mode, 1);
    EXPECT_STREQ(f.text, "abcdefg");  // cut to the field
    EXPECT_EQ(f.count, 3u);           // shown only

    ASSERT_TRUE(grid.SetValue(2, 2, std::string("two")));  // not an option: the index stays
    // The flag edit in the same read is still stored, although the option text matches nothing.
    ASSERT_TRUE(grid.Edit(1, 1, "true"));
    table.Store(table.Read(grid, 1));
    EXPECT_EQ(f.mode, 1);
    EXPECT_EQ(f.flag, 1);
}

TEST(SettingsTableProperties, PositionOfAFieldCountsItsGroupAndItemFromTheFirstGroup) {
    Fields f;
    const PropertyTable table = Table(f);
    // The group is the first-group index plus the group's place in the table, and the item is its
    // place in the group. Ratio is the third item of the first group, so with 3 it is {3, 2}.
    EXPECT_EQ(table.Position(&f.count, 1), (std::pair{2, 4}));
    EXPECT_EQ(table.Position(&f.ratio, 3), (std::pair{3, 2}));
    EXPECT_EQ(table.Position(CharsField{f.text, sizeof f.text}, 1), (std::pair{2, 3}));
    int32_t other = 0;
    // A field the table does not hold gives an empty result.
    EXPECT_FALSE(table.Position(&other, 1));
}

}  // namespace
