/*
 * Tests the main frame's panes on a CMainFrame built over a CTalmera4App whose ini file sits in a
 * TemporaryHome. The function combo picks which module's properties the shared property grid
 * shows; grid edits write back to that module and log one SettingChange row, except in the basic
 * group, which refuses edits. The image and spectrum windows are checked through their rendered
 * views: the image's first data row is drawn at the bottom with a red centre mark, and a right
 * click sets a green marker without changing the data.
 */
#include <gtest/gtest.h>

#include <vector>

#include "talmera4/console/MainFrame.h"
#include "talmera4/console/Talmera4App.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

// The frame with its fifteen modules, created in a folder of its own.
class PaneTest : public ::testing::Test {
protected:
    // Every test starts from the frame after OnCreate and then OnInitialUpdate.
    PaneTest() {
        frame.OnCreate();
        frame.OnInitialUpdate();
    }
    // Where the shown module's property of this name sits in the grid.
    std::pair<int, int> PositionOf(const std::string& name) const {
        // Scans every group in order and returns the first item with that name; on a miss it
        // records a failure and returns (-1, -1), and the test goes on.
        const auto groups = frame.Context.PropertyGrid.GetGroups();
        for (size_t g = 0; g < groups.size(); ++g) {
            for (size_t i = 0; i < groups[g].items.size(); ++i) {
                if (groups[g].items[i].name == name) return {static_cast<int>(g), static_cast<int>(i)};
            }
        }
        ADD_FAILURE() << "no property " << name;
        return {-1, -1};
    }
    // Declared before app, so the folder exists before the ini path is built and is removed after
    // the frame and app are gone.
    TemporaryHome home;
    CTalmera4App app{home.Path() / "Talmera4.ini"};
    CMainFrame frame{app, false};
};

TEST_F(PaneTest, ComboListsTheModulesInIdOrderWithTheGlobalSettingsSelected) {
    auto& combo = frame.Context.FunctionCombo;
    ASSERT_EQ(combo.GetCount(), kModuleCount);
    // Each module's name sits at the combo index equal to its id, so selecting index n shows
    // module n.
    for (const ModuleInfo& module : kModules) EXPECT_EQ(combo.GetLBText(module.id), module.name);
    EXPECT_EQ(combo.GetCurSel(), 0);
    EXPECT_EQ(frame.Context.CurrentFunction.load(), &frame.Global);
    EXPECT_EQ(frame.Context.FlatFieldChecked, 1);
}

TEST_F(PaneTest, SelectingAModuleShowsItsProperties) {
    frame.Context.FunctionCombo.SelectByUser(2);
    EXPECT_EQ(frame.Context.CurrentFunction.load(), &frame.EMCam);
    // Group 0 is the basic group: item 0 holds the module id (2) and item 1 its name.
    EXPECT_EQ(frame.Context.PropertyGrid.GetInt(0, 0), 2);
    EXPECT_EQ(frame.Context.PropertyGrid.GetText(0, 1), "EM Camera");
    const auto [group, item] = PositionOf("Exp(ms)");
    // The setting lies in a group after the basic one.
    EXPECT_GT(group, 0);
    EXPECT_EQ(frame.Context.PropertyGrid.GetInt(group, item), frame.EMCam.ExposureMs);
}

TEST_F(PaneTest, OneEditAppliesOnceAndLogsOneLineNamingTheModule) {
    frame.Context.FunctionCombo.SelectByUser(2);
    int before = frame.Output.SettingChange.Model.GetCount();
    const auto [group, item] = PositionOf("Exp(ms)");
    ASSERT_TRUE(frame.Context.PropertyGrid.Edit(group, item, "250"));
    EXPECT_EQ(frame.EMCam.ExposureMs, 250);
    auto& list = frame.Output.SettingChange.Model;
    ASSERT_EQ(list.GetCount(), before + 1);
    // One edit gives exactly one row, with the module name set in quotes and spaces, and brings
    // the SettingChange tab (1) to the front.
    EXPECT_EQ(list.GetRow(before)->text, "One Property of \" EM Camera \" is changed.");
    EXPECT_EQ(frame.Output.Tabs.GetActiveTab(), 1);
}

TEST_F(PaneTest, BasicGroupRefusesEditsAndLogsNothing) {
    int before = frame.Output.SettingChange.Model.GetCount();
    // Item (0, 0) is the module id in the basic group, so the edit is refused and no row is
    // logged.
    EXPECT_FALSE(frame.Context.PropertyGrid.Edit(0, 0, "7"));
    EXPECT_EQ(frame.Output.SettingChange.Model.GetCount(), before);
}

TEST_F(PaneTest, SelectingAnEmptySlotChangesNothingInTheGrid) {
    // A combo entry at kModuleCount has no module behind it.
    frame.Context.FunctionCombo.InsertString(kModuleCount, "Nothing here");
    auto groups = frame.Context.PropertyGrid.GetGroups();
    frame.Context.FunctionCombo.SelectByUser(kModuleCount);
    EXPECT_EQ(frame.Context.PropertyGrid.GetGroups().size(), groups.size());
    EXPECT_EQ(frame.Context.PropertyGrid.GetInt(0, 0), 0);
    // CurrentFunction becomes nullptr while the grid keeps the previous module's groups, so an
    // edit there is accepted by the grid but reaches no module and logs nothing.
    EXPECT_EQ(frame.Context.CurrentFunction.load(), nullptr);
    int logged = frame.Output.SettingChange.Model.GetCount();
    const auto [group, item] = PositionOf("TEM");
    EXPECT_TRUE(
        frame.Context.PropertyGrid.Edit(group, item, "10.0.0.9"));  // the grid still shows the old module
    EXPECT_STREQ(frame.Global.TemAddress, "127.0.0.1");
    EXPECT_EQ(frame.Output.SettingChange.Model.GetCount(), logged);
}

constexpr ui::Colour kRed = 0x0000FF, kGreen = 0x00FF00;

TEST_F(PaneTest, ImageWindowShowsTheFirstDataRowAtTheBottomAndItsOverlays) {
    std::vector<unsigned char> data(512 * 512, 0);
    // Only the first 512 bytes, data row 0, are white.
    std::fill(data.begin(), data.begin() + 512, 255);
    ASSERT_TRUE(frame.View.ImageWnd.SetImage(data.data()));
    auto view = frame.Context.ImageWindow.View();
    // Data row 0 appears at view row 511, and view row 0 stays black, so the view is the buffer
    // flipped top to bottom.
    EXPECT_EQ(view.GetPixel(0, 511), 0xFFFFFFu);
    EXPECT_EQ(view.GetPixel(0, 0), 0u);
    EXPECT_EQ(view.GetPixel(248, 256), kRed);  // centre mark
    EXPECT_EQ(frame.View.ImageWnd.Size, 512);
    // MarkerX is -1 until a right click sets a marker, so no green pixel is drawn.
    EXPECT_EQ(frame.View.ImageWnd.MarkerX, -1);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) ASSERT_NE(view.GetPixel(x, y), kGreen);  // no marker yet
    }
}

TEST_F(PaneTest, RightClickSetsTheMarkerWithoutTouchingTheBuffer) {
    // The marker at (100, 300) draws green 8 pixels to the left and 8 above, leaves the centre
    // pixel unchanged, and the data under it stays 0.
    frame.Context.ImageWindow.Click(ui::MouseButton::Right, 100, 300);
    EXPECT_EQ(frame.View.ImageWnd.MarkerX, 100);
    EXPECT_EQ(frame.View.ImageWnd.MarkerY, 300);
    auto view = frame.Context.ImageWindow.View();
    EXPECT_EQ(view.GetPixel(92, 300), kGreen);
    EXPECT_EQ(view.GetPixel(100, 292), kGreen);
    EXPECT_EQ(view.GetPixel(100, 300), 0u);
    EXPECT_EQ(frame.Context.ImageWindow.GetDataPixel(511 - 292, 100), 0);
    // A left click does not move the marker.
    frame.Context.ImageWindow.Click(ui::MouseButton::Left, 10, 10);
    EXPECT_EQ(frame.View.ImageWnd.MarkerX, 100);
}

TEST_F(PaneTest, SpectrumWindowDrawsItsSmallRedCircle) {
    std::vector<unsigned char> grey(512 * 512, 128);
    frame.View.FFTWnd.SetImage(grey.data());
    auto view = frame.Context.SpectrumWindow.View();
    // The red circle passes 2 pixels left of the centre; the centre and 6 pixels left stay grey,
    // and the data under the red pixel still holds 128.
    EXPECT_EQ(view.GetPixel(254, 256), kRed);
    EXPECT_EQ(view.GetPixel(256, 256), ui::Rgb(128, 128, 128));
    EXPECT_EQ(view.GetPixel(250, 256), ui::Rgb(128, 128, 128));
    EXPECT_EQ(frame.Context.SpectrumWindow.GetDataPixel(256, 254), 128);
}

}  // namespace
