/*
 * Tests for ui::PropertyGrid, whose typed properties sit in groups and are addressed by group and
 * item position. FillSample builds a plain group of two disabled items and a value-list group with
 * one item of every kind. The tests check reading back by position, parsing of user edits by kind
 * with one change event per accepted edit, disabled items and typed SetValue, the layout revision,
 * and UTF-8 text cut to fit fixed buffers.
 */
#include "platform/ui/PropertyGrid.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/Utf8Text.h"

namespace {

// Group 1 holds items 0 to 10 in this order, and the case tables below use these indices.
void FillSample(ui::PropertyGrid& grid) {
    grid.AddGroup(
        ui::PropertyGroup::Plain("Basic")
            .Add(ui::Property::Int("ID", 2, "ID of the selected function").Disabled())
            .Add(ui::Property::Text("Name", "EM Camera", "Name of the selected function").Disabled()));
    grid.AddGroup(
        ui::PropertyGroup::ValueList("All kinds")
            .Add(ui::Property::Int("Int", -5, "int"))
            .Add(ui::Property::Unsigned("Unsigned", 7, "unsigned"))
            .Add(ui::Property::UInt16("Port", 6006, "port"))
            .Add(ui::Property::Float("Float", 1.5f, "float"))
            .Add(ui::Property::Double("Double", -2.25, "double"))
            .Add(ui::Property::Bool("Bool", true, "bool"))
            .Add(ui::Property::Text("Text", "abc", "text"))
            .Add(ui::Property::Option("Format", "short(16bit)", {"short(16bit)", "float(32bit)"}, "fmt"))
            .Add(ui::Property::File("Gain", "/g.mrc", "gain", "MRC Files(*.mrc)|*.mrc||", "mrc"))
            .Add(ui::Property::Folder("Folder", "/data", "folder"))
            .Add(ui::Property::Int("Diameter", 40, "diameter").Spin(1, 256)));
}

TEST(PropertyGrid, ValuesReadBackByPositionForEveryKind) {
    ui::PropertyGrid grid;
    FillSample(grid);
    EXPECT_EQ(grid.GetGroupCount(), 2);
    EXPECT_EQ(grid.GetItemCount(1), 11);
    EXPECT_EQ(grid.GetInt(0, 0), 2);
    EXPECT_EQ(grid.GetText(0, 1), "EM Camera");
    EXPECT_EQ(grid.GetInt(1, 0), -5);
    EXPECT_EQ(grid.GetUnsigned(1, 1), 7u);
    EXPECT_EQ(grid.GetUInt16(1, 2), 6006);
    EXPECT_EQ(grid.GetFloat(1, 3), 1.5f);
    EXPECT_EQ(grid.GetDouble(1, 4), -2.25);
    EXPECT_TRUE(grid.GetBool(1, 5));
    EXPECT_EQ(grid.GetText(1, 6), "abc");
    EXPECT_EQ(grid.GetText(1, 7), "short(16bit)");
    EXPECT_EQ(grid.GetText(1, 8), "/g.mrc");
    EXPECT_EQ(grid.GetText(1, 9), "/data");
    EXPECT_EQ(grid.GetProperty(1, 8)->fileFilter, "MRC Files(*.mrc)|*.mrc||");
    EXPECT_TRUE(grid.GetGroups()[1].valueList);
    // A group out of range reads as 0, and an item out of range reads as "".
    EXPECT_EQ(grid.GetInt(5, 0), 0);
    EXPECT_EQ(grid.GetText(1, 99), "");
}

TEST(PropertyGrid, UserEditsAreParsedByKindAndRaiseOneChange) {
    struct Case {
        int item;
        const char* typed;
        bool accepted;
        const char* shown;
    };
    // Each case gives the item in group 1, the typed text, whether it is accepted, and the text
    // shown afterward. A refused edit leaves the old value: "99999999999" overflows an int, "-1"
    // is no unsigned, 65536 is past a uint16, "1e3" gives the double 1000, and "double" is no
    // listed option.
    const Case cases[] = {
        {0, "42", true, "42"},
        {0, "4x", false, "-5"},
        {0, "99999999999", false, "-5"},
        {1, "12", true, "12"},
        {1, "-1", false, "7"},
        {2, "65535", true, "65535"},
        {2, "65536", false, "6006"},
        {3, "0.25", true, "0.25"},
        {3, "abc", false, "1.5"},
        {4, "1e3", true, "1000"},
        {5, "False", true, "False"},
        {5, "maybe", false, "True"},
        {6, "any text", true, "any text"},
        {7, "float(32bit)", true, "float(32bit)"},
        {7, "double", false, "short(16bit)"},
        {8, "/x.mrc", true, "/x.mrc"},
        {9, "/y", true, "/y"},
        {10, "256", true, "256"},
        {10, "0", false, "40"},
        {10, "257", false, "40"},
    };
    for (const auto& c : cases) {
        // Each case uses a fresh grid, so an earlier edit cannot change the next case's starting
        // value.
        ui::PropertyGrid grid;
        FillSample(grid);
        int changes = 0, changedGroup = -1, changedItem = -1;
        grid.OnPropertyChanged([&](int g, int p) {
            ++changes;
            changedGroup = g;
            changedItem = p;
        });
        // An accepted edit raises exactly one change, naming group 1 and that item; a refused one
        // raises none.
        EXPECT_EQ(grid.Edit(1, c.item, c.typed), c.accepted) << c.typed;
        EXPECT_EQ(changes, c.accepted ? 1 : 0) << c.typed;
        if (c.accepted) {
            EXPECT_EQ(changedGroup, 1);
            EXPECT_EQ(changedItem, c.item);
        }
        EXPECT_EQ(grid.GetText(1, c.item), c.shown) << c.typed;
    }
}

TEST(PropertyGrid, DisabledPropertiesRefuseEditsAndProgramChangesRaiseNoEvent) {
    ui::PropertyGrid grid;
    FillSample(grid);
    int changes = 0;
    grid.OnPropertyChanged([&](int, int) { ++changes; });
    // Both group 0 items are disabled, so typed edits are refused.
    EXPECT_FALSE(grid.Edit(0, 0, "3"));
    EXPECT_FALSE(grid.Edit(0, 1, "Other"));
    // SetValue succeeds only with the property's own type: a uint32 fits the Unsigned item, an
    // int32 does not. Neither call raises a change.
    EXPECT_TRUE(grid.SetValue(1, 1, uint32_t{12}));
    EXPECT_FALSE(grid.SetValue(1, 1, int32_t{12}));
    EXPECT_EQ(grid.GetUnsigned(1, 1), 12u);
    EXPECT_EQ(changes, 0);
}

TEST(PropertyGrid, LayoutRevisionCountsStructuralChangesOnly) {
    ui::PropertyGrid grid;
    FillSample(grid);
    auto before = grid.GetLayoutRevision();
    // Editing a value leaves the layout revision alone, while RemoveAll raises it.
    grid.Edit(1, 0, "1");
    EXPECT_EQ(grid.GetLayoutRevision(), before);
    grid.RemoveAll();
    EXPECT_GT(grid.GetLayoutRevision(), before);
    EXPECT_EQ(grid.GetGroupCount(), 0);
}

TEST(Utf8Text, CutsOnAWholeCharacter) {
    struct Case {
        const char* text;
        size_t capacity;
        const char* expected;
    };
    // The capacity counts the terminating NUL: a capacity of 4 leaves room for 3 bytes, so
    // "abcdef" gives "abc", and a multi-byte character that would not fit whole is dropped.
    const Case cases[] = {
        {"127.0.0.1", 32, "127.0.0.1"},
        {"abcdef", 4, "abc"},
        {"ab\xC3\xA9", 4, "ab"},  // é would need bytes 3 and 4
        {"ab\xC3\xA9", 5, "ab\xC3\xA9"},
        {"a\xE2\x82\xAC"
         "b",
         4, "a"},  // € is three bytes
        {"", 1, ""},
    };
    for (const auto& c : cases) {
        char field[32];
        // The field is filled with 'X' first, so a missing terminator would make the string
        // compare fail.
        std::memset(field, 'X', sizeof field);
        ui::CopyUtf8Text(c.text, field, c.capacity);
        EXPECT_STREQ(field, c.expected) << c.text << " " << c.capacity;
    }
}

TEST(PropertyGrid, TextIntoAFixedField) {
    ui::PropertyGrid grid;
    FillSample(grid);
    // A 3-byte field holds "ab" plus the NUL, cut from "abc".
    char field[3];
    grid.GetText(1, 6, field, sizeof field);
    EXPECT_STREQ(field, "ab");
}

}  // namespace
