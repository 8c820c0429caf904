/*
 * Tests the hole-search module without a stage: the serpentine mesh builder, the default 10 x 10
 * list, stepping to the next hole or row, refusing moves that are too long, and the property-grid
 * edits that move the indexes or rebuild the mesh. It also covers the settings file: its round
 * trip, corrupt counts and oversized files. The fixture gives each test a temporary home, whose
 * setting folder holds FFindHole.dat, and a recording log. WriteSettings puts a diameter of 40 in
 * front of the given words, so a loaded diameter of 40 shows the file was accepted, while the
 * default of 30 shows it was refused.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/win/MessageBox.h"
#include "platform/win/Records.h"
#include "talmera4/core/FFindHole.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

using Holes = std::vector<HolePosition>;

class FindHoleTest : public ::testing::Test {
protected:
    FindHoleTest() {
        context.Log = &log;
        holes.Init();
    }
    std::filesystem::path SettingsFile() const { return home.Path() / "setting" / "FFindHole.dat"; }
    // The layout is an int32 diameter, a uint8 display flag, then the given int32 words.
    // extraBytes zero bytes are appended to make the file longer than its fields.
    void WriteSettings(const std::vector<int32_t>& words, size_t extraBytes = 0) {
        win::RecordWriter writer;
        int32_t diameter = 40;
        uint8_t display = 1;
        writer.Field(diameter);
        writer.Field(display);
        for (int32_t word : words) writer.Field(word);
        std::vector<uint8_t> bytes = writer.Bytes();
        bytes.resize(bytes.size() + extraBytes);
        std::filesystem::create_directories(SettingsFile().parent_path());
        std::ofstream(SettingsFile(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    TemporaryHome home;
    RecordingLog log;
    ModuleContext context;
    CFFindHole holes{context};
};

// Even rows run left to right and odd rows right to left, so in a 3 x 2 mesh row 1 goes x = 2, 1,
// 0. A zero or negative side gives an empty list.
TEST(SerpentineMeshTest, RowsAlternateDirection) {
    EXPECT_EQ(SerpentineMesh(3, 2), (Holes{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}));
    EXPECT_EQ(SerpentineMesh(1, 3), (Holes{{0, 0}, {0, 1}, {0, 2}}));
    EXPECT_TRUE(SerpentineMesh(0, 5).empty());
    EXPECT_TRUE(SerpentineMesh(4, -1).empty());
}

TEST_F(FindHoleTest, DefaultsAreATenByTenMesh) {
    EXPECT_EQ(holes.Holes(), SerpentineMesh(10, 10));
    EXPECT_EQ(holes.Diameter, 30);
    EXPECT_EQ(holes.XVector[0], 50);
    EXPECT_EQ(holes.YVector[1], 50);
}

// With 10 columns, row 1 occupies indexes 10..19 running from x = 9 down to 0, so (3, 1) is 10 +
// (9 - 3) = 16. Index 96 is (3, 9) in the last row, so there is no next row and NextHole keeps its
// value 97.
TEST_F(FindHoleTest, TurnNextRowPicksTheSameColumnInTheNextRow) {
    holes.CurrentHole = 3;  // (3, 0)
    holes.TurnNextRow();
    EXPECT_EQ(holes.NextHole, 16u);
    EXPECT_EQ(holes.Holes()[16], (HolePosition{3, 1}));
    holes.CurrentHole = 96;  // (3, 9): no row after it
    holes.NextHole = 97;
    holes.TurnNextRow();
    EXPECT_EQ(holes.NextHole, 97u);
}

TEST_F(FindHoleTest, EmptyOrUsedUpListReportsTheLastHoleWithoutMoving) {
    // There are two cases: an empty list, and a 6-hole list whose NextHole is 6, one past the end.
    // Both show one message box, reset both indexes to 0 and set StopProcedure.
    for (size_t count : {size_t{0}, size_t{6}}) {
        holes.SetHoles(SerpentineMesh(3, 2));
        if (count == 0) holes.SetHoles({});
        holes.CurrentHole = count == 0 ? 0 : 5;
        holes.NextHole = static_cast<uint32_t>(count);
        win::MessageBoxRecorder boxes;
        EXPECT_FALSE(holes.GoNextHole());
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown().back().text, "Reach the last hole.");
        EXPECT_EQ(holes.CurrentHole, 0u);
        EXPECT_EQ(holes.NextHole, 0u);
        EXPECT_EQ(holes.StopProcedure, 1);
    }
    // With no holes, the grid shows -1 in the two cells checked.
    holes.SetHoles({});
    holes.ShowProperties();
    EXPECT_EQ(context.PropertyGrid.GetInt(6, 0), -1);
    EXPECT_EQ(context.PropertyGrid.GetInt(7, 1), -1);
}

TEST_F(FindHoleTest, MoveBeyondTheLimitIsRefusedWithIndexesUnchanged) {
    // One column step becomes a move of 10001 nm, which exceeds the limit. The move is refused
    // with a log line, and neither index advances.
    holes.XVector[0] = 10001;  // identity matrix: 10001 nm to the next column
    holes.CurrentHole = 0;
    holes.NextHole = 1;
    EXPECT_FALSE(holes.GoNextHole());
    EXPECT_EQ(log.Rows().back().text, "Too far to move to next hole.");
    EXPECT_EQ(holes.CurrentHole, 0u);
    EXPECT_EQ(holes.NextHole, 1u);
}

TEST_F(FindHoleTest, SettingsRoundTripWithBothLists) {
    holes.SetHoles({{2, 0}, {5, 7}});
    holes.SetBadHoles({{1, 1}});
    holes.MeshX = 3;
    ASSERT_TRUE(holes.SaveSetting());
    // 37 bytes of fixed fields plus 8 bytes (two int32) for each of the 3 holes in both lists: two
    // good and one bad.
    EXPECT_EQ(std::filesystem::file_size(SettingsFile()), 37u + 8u * 3u);
    CFFindHole loaded(context);
    ASSERT_TRUE(loaded.LoadSetting());
    EXPECT_EQ(loaded.Holes(), (Holes{{2, 0}, {5, 7}}));
    EXPECT_EQ(loaded.BadHoles(), (Holes{{1, 1}}));
    EXPECT_EQ(loaded.MeshX, 3);  // the list stays as stored, not rebuilt from the mesh
}

// Each case writes a file, loads it into a fresh module and checks validity, hole count and
// diameter. A separate log per case makes back() the line of that case. A short file keeps the
// fields it holds and the default 100 holes and still counts as valid. A negative count, a count
// with too few hole words, or counts of 0x7fffffff against 64 padding bytes make the file count as
// missing. In those cases the defaults stay, including diameter 30, and the "isn't found" line is
// logged.
TEST_F(FindHoleTest, CorruptCountsMakeTheFileCountAsMissing) {
    const std::string notFound = " \" Hole Search \" setting file \" " + SettingsFile().string() +
                                 " \" isn't found. The default setting is used.";
    struct Case {
        std::vector<int32_t> words;  // vectors, mesh, H, B, then holes
        size_t extraBytes;
        bool valid;
        size_t holeCount;
    };
    const Case cases[] = {
        {{9, 9, 9, 9, 2, 2, 0, 0}, 0, true, 0},
        {{9, 9, 9, 9, 2, 2, 1, 0, 4, 4}, 0, true, 1},
        {{9, 9, 9}, 0, true, 100},  // short: the fields it holds, the default list
        {{9, 9, 9, 9, 2, 2, -1, 0}, 0, false, 100},
        {{9, 9, 9, 9, 2, 2, 0, -5}, 0, false, 100},
        {{9, 9, 9, 9, 2, 2, 2, 0, 4, 4}, 0, false, 100},
        {{9, 9, 9, 9, 2, 2, 0x7fffffff, 0x7fffffff}, 64, false, 100},
    };
    for (const auto& c : cases) {
        WriteSettings(c.words, c.extraBytes);
        RecordingLog caseLog;
        context.Log = &caseLog;
        CFFindHole loaded(context);
        EXPECT_EQ(loaded.LoadSetting(), c.valid);
        EXPECT_EQ(loaded.HoleCount(), c.holeCount);
        EXPECT_EQ(loaded.Diameter, c.valid ? 40 : 30);
        if (!c.valid) {
            ASSERT_FALSE(caseLog.Rows().empty());
            EXPECT_EQ(caseLog.Rows().back().text, notFound);
        }
    }
}

// The grid has 8 groups, and group 6 holds the next hole's coordinates: entering (3, 1) sets
// NextHole to 16. A column of 42 is out of range, so a message box is shown and NextHole is kept.
// A mesh of 3 x 2 entered in group 4 rebuilds the list, and group 5 shows its 6 holes.
TEST_F(FindHoleTest, PropertiesMoveTheIndexesAndRebuildTheMesh) {
    holes.ShowProperties();
    auto& grid = context.PropertyGrid;
    ASSERT_EQ(grid.GetGroupCount(), 8);
    ASSERT_TRUE(grid.Edit(6, 0, "3"));
    ASSERT_TRUE(grid.Edit(6, 1, "1"));  // (3, 1) is index 16
    holes.ApplyProperties();
    EXPECT_EQ(holes.NextHole, 16u);

    win::MessageBoxRecorder boxes;
    ASSERT_TRUE(grid.Edit(6, 0, "42"));
    holes.ApplyProperties();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown().back().text, "Next hole postion is out of range.");
    EXPECT_EQ(holes.NextHole, 16u);

    ASSERT_TRUE(grid.Edit(6, 0, "3"));
    ASSERT_TRUE(grid.Edit(4, 0, "3"));
    ASSERT_TRUE(grid.Edit(4, 1, "2"));
    holes.ApplyProperties();
    EXPECT_EQ(holes.Holes(), SerpentineMesh(3, 2));
    EXPECT_EQ(grid.GetUnsigned(5, 0), 6u);
}

// Edit obeys the spin range and refuses 1001 and 20000. SetValue bypasses it, so ApplyProperties
// must check the limits itself. 20000 x 20000 and 10 x 1001 are refused with one Error line, and
// the list and MeshX stay unchanged. 1000 x 3 and 4 x 1000 are built without a log line. The last
// mesh, 4 x 1000 = 4000 holes, is then saved and read back whole.
TEST_F(FindHoleTest, AMeshBeyondAThousandAlongAnAxisIsRefusedWithALine) {
    holes.ShowProperties();
    auto& grid = context.PropertyGrid;
    EXPECT_FALSE(grid.Edit(4, 0, "1001"));  // the spin range ends at 1000
    EXPECT_FALSE(grid.Edit(4, 1, "20000"));
    struct Case {
        int32_t meshX, meshY;
        bool built;
    };
    const Case cases[] = {{20000, 20000, false}, {10, 1001, false}, {1000, 3, true}, {4, 1000, true}};
    for (const Case& c : cases) {
        const size_t before = holes.HoleCount();
        const int32_t meshX = holes.MeshX;
        grid.SetValue(4, 0, c.meshX);  // as a settings file or a script may give them
        grid.SetValue(4, 1, c.meshY);
        const size_t rows = log.Rows().size();
        holes.ApplyProperties();
        if (c.built) {
            EXPECT_EQ(holes.HoleCount(), static_cast<size_t>(c.meshX) * c.meshY);
            EXPECT_EQ(log.Rows().size(), rows);
        } else {
            EXPECT_EQ(holes.HoleCount(), before) << c.meshX << " x " << c.meshY;
            EXPECT_EQ(holes.MeshX, meshX);
            ASSERT_EQ(log.Rows().size(), rows + 1);
            char line[200];
            std::snprintf(
                line, sizeof line,
                "Hole Search: a mesh of %d x %d holes is more than a grid holds (at most 1000 along "
                "each axis). The mesh is not changed.",
                c.meshX, c.meshY);
            EXPECT_EQ(log.Rows().back().channel, "Error");
            EXPECT_EQ(log.Rows().back().text, line);
        }
    }
    // The largest mesh is saved whole and read back.
    ASSERT_TRUE(holes.SaveSetting());
    CFFindHole loaded(context);
    ASSERT_TRUE(loaded.LoadSetting());
    EXPECT_EQ(loaded.HoleCount(), 4000u);
}

TEST_F(FindHoleTest, ASettingsFileTooLargeToReadIsReportedAsSuch) {
    // 16 MiB of padding on top of the fields pushes the file past the 16777216-byte limit. It is
    // refused with its own line rather than the "isn't found" one, and the 100 default holes stay.
    WriteSettings({9, 9, 9, 9, 2, 2, 0, 0}, size_t{16} * 1024 * 1024);
    CFFindHole loaded(context);
    EXPECT_FALSE(loaded.LoadSetting());
    EXPECT_EQ(loaded.HoleCount(), 100u);
    ASSERT_FALSE(log.Rows().empty());
    EXPECT_EQ(log.Rows().back().channel, "Error");
    EXPECT_EQ(log.Rows().back().text, " \" Hole Search \" setting file \" " + SettingsFile().string() +
                                          " \" is too large to read (more than 16777216 bytes). The default "
                                          "setting is used.");
}

}  // namespace
