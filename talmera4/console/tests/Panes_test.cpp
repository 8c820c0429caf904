#include <gtest/gtest.h>

#include <vector>

#include "talmera4/console/MainFrame.h"
#include "talmera4/core/Function.h"

namespace {

// A module with one group of every kind, counting its ApplyProperties calls.
class CFProbe final : public CFunction {
public:
    CFProbe(ModuleContext& context, ModuleId id) : CFunction(context, id) {}
    void Init() override { Register(); }
    bool LoadSetting() override {
        Init();
        return true;
    }
    bool ShowProperties() override {
        CFunction::ShowProperties();
        Context.PropertyGrid.AddGroup(
            ui::PropertyGroup::Plain("Acquisition")
                .Add(ui::Property::Int("Exp(ms)", Exposure, "Exposure time"))
                .Add(ui::Property::Bool("FlipImage", false, "Whether flip image up")));
        return true;
    }
    bool ApplyProperties() override {
        Exposure = Context.PropertyGrid.GetInt(1, 0);
        ++Applied;
        return true;
    }
    int32_t Exposure = 500;
    int Applied = 0;
};

class PaneTest : public ::testing::Test {
protected:
    PaneTest() {
        frame.OnCreate();
        frame.OnInitialUpdate();
        for (auto* m : {&global, &tv, &em}) m->LoadSetting();
        global.ShowProperties();
    }
    CMainFrame frame{false};
    CFProbe global{frame.Context, ModuleGlobal};
    CFProbe tv{frame.Context, ModuleTVCam};
    CFProbe em{frame.Context, ModuleEMCam};
};

TEST_F(PaneTest, ComboListsTheModulesInIdOrderWithTheGlobalSettingsSelected) {
    auto& combo = frame.Context.FunctionCombo;
    ASSERT_EQ(combo.GetCount(), 3);
    EXPECT_EQ(combo.GetLBText(0), "Global Setting");
    EXPECT_EQ(combo.GetLBText(1), "TV Camera");
    EXPECT_EQ(combo.GetLBText(2), "EM Camera");
    EXPECT_EQ(combo.GetCurSel(), 0);
    EXPECT_EQ(frame.Context.CurrentFunction.load(), &global);
    EXPECT_EQ(frame.Context.FlatFieldChecked, 1);
}

TEST_F(PaneTest, SelectingAModuleShowsItsProperties) {
    frame.Context.FunctionCombo.SelectByUser(2);
    EXPECT_EQ(frame.Context.CurrentFunction.load(), &em);
    EXPECT_EQ(frame.Context.PropertyGrid.GetInt(0, 0), 2);
    EXPECT_EQ(frame.Context.PropertyGrid.GetText(0, 1), "EM Camera");
    EXPECT_EQ(frame.Context.PropertyGrid.GetProperty(1, 0)->name, "Exp(ms)");
}

TEST_F(PaneTest, OneEditAppliesOnceAndLogsOneLineNamingTheModule) {
    frame.Context.FunctionCombo.SelectByUser(2);
    int before = frame.Output.SettingChange.Model.GetCount();
    ASSERT_TRUE(frame.Context.PropertyGrid.Edit(1, 0, "250"));
    EXPECT_EQ(em.Applied, 1);
    EXPECT_EQ(global.Applied + tv.Applied, 0);
    EXPECT_EQ(em.Exposure, 250);
    auto& list = frame.Output.SettingChange.Model;
    ASSERT_EQ(list.GetCount(), before + 1);
    EXPECT_EQ(list.GetRow(before)->text, "One Property of \" EM Camera \" is changed.");
    EXPECT_EQ(frame.Output.Tabs.GetActiveTab(), 1);
}

TEST_F(PaneTest, BasicGroupRefusesEditsAndLogsNothing) {
    int before = frame.Output.SettingChange.Model.GetCount();
    EXPECT_FALSE(frame.Context.PropertyGrid.Edit(0, 0, "7"));
    EXPECT_EQ(global.Applied, 0);
    EXPECT_EQ(frame.Output.SettingChange.Model.GetCount(), before);
}

TEST_F(PaneTest, SelectingAnEmptySlotChangesNothingInTheGrid) {
    frame.Context.FunctionCombo.InsertString(3, "Nothing here");
    auto groups = frame.Context.PropertyGrid.GetGroups();
    frame.Context.FunctionCombo.SelectByUser(3);
    EXPECT_EQ(frame.Context.PropertyGrid.GetGroups().size(), groups.size());
    EXPECT_EQ(frame.Context.PropertyGrid.GetInt(0, 0), 0);
    EXPECT_EQ(frame.Context.CurrentFunction.load(), nullptr);
    int logged = frame.Output.SettingChange.Model.GetCount();
    EXPECT_TRUE(frame.Context.PropertyGrid.Edit(1, 0, "1"));  // the grid still shows the old module
    EXPECT_EQ(global.Applied, 0);
    EXPECT_EQ(frame.Output.SettingChange.Model.GetCount(), logged);
}

constexpr ui::Colour kRed = 0x0000FF, kGreen = 0x00FF00;

TEST_F(PaneTest, ImageWindowShowsTheFirstDataRowAtTheBottomAndItsOverlays) {
    std::vector<unsigned char> data(512 * 512, 0);
    std::fill(data.begin(), data.begin() + 512, 255);
    ASSERT_TRUE(frame.ImageWnd.SetImage(data.data()));
    auto view = frame.Context.ImageWindow.View();
    EXPECT_EQ(view.GetPixel(0, 511), 0xFFFFFFu);
    EXPECT_EQ(view.GetPixel(0, 0), 0u);
    EXPECT_EQ(view.GetPixel(248, 256), kRed);  // centre mark
    EXPECT_EQ(frame.ImageWnd.Size, 512);
    EXPECT_EQ(frame.ImageWnd.MarkerX, -1);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) ASSERT_NE(view.GetPixel(x, y), kGreen);  // no marker yet
    }
}

TEST_F(PaneTest, RightClickSetsTheMarkerWithoutTouchingTheBuffer) {
    frame.Context.ImageWindow.Click(ui::MouseButton::Right, 100, 300);
    EXPECT_EQ(frame.ImageWnd.MarkerX, 100);
    EXPECT_EQ(frame.ImageWnd.MarkerY, 300);
    auto view = frame.Context.ImageWindow.View();
    EXPECT_EQ(view.GetPixel(92, 300), kGreen);
    EXPECT_EQ(view.GetPixel(100, 292), kGreen);
    EXPECT_EQ(view.GetPixel(100, 300), 0u);
    EXPECT_EQ(frame.Context.ImageWindow.GetDataPixel(511 - 292, 100), 0);
    frame.Context.ImageWindow.Click(ui::MouseButton::Left, 10, 10);
    EXPECT_EQ(frame.ImageWnd.MarkerX, 100);
}

TEST_F(PaneTest, SpectrumWindowDrawsItsSmallRedCircle) {
    std::vector<unsigned char> grey(512 * 512, 128);
    frame.FFTWnd.SetImage(grey.data());
    auto view = frame.Context.SpectrumWindow.View();
    EXPECT_EQ(view.GetPixel(254, 256), kRed);
    EXPECT_EQ(view.GetPixel(256, 256), ui::Rgb(128, 128, 128));
    EXPECT_EQ(view.GetPixel(250, 256), ui::Rgb(128, 128, 128));
    EXPECT_EQ(frame.Context.SpectrumWindow.GetDataPixel(256, 254), 128);
}

}  // namespace
