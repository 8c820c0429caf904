// The main frame without instruments: start-up steps, the profile's look and recent files, the document, the
// update handlers, the hole commands' refresh and the scripted actions.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/FileDialog.h"
#include "platform/win/MessageBox.h"
#include "talmera4/console/AboutDlg.h"
#include "talmera4/console/FrameActions.h"
#include "talmera4/console/MainFrame.h"
#include "talmera4/console/RibbonLayout.h"
#include "talmera4/console/StatusBarLayout.h"
#include "talmera4/console/Talmera4App.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

TEST(Talmera4App, AFailedStartShowsItsTextAndEndsTheProgram) {
    TemporaryHome home;
    struct Case {
        bool sockets, ole;
        std::vector<std::string> boxes;
    };
    for (const Case& c : {Case{false, true, {CTalmera4App::kSocketsFailed}},
                          Case{true, false, {CTalmera4App::kOleFailed}}, Case{true, true, {}}}) {
        CTalmera4App app(home.Path() / "Talmera4.ini");
        app.StartSockets = [&] { return c.sockets; };
        app.StartOle = [&] { return c.ole; };
        win::MessageBoxRecorder boxes;
        EXPECT_EQ(app.InitInstance(), c.sockets && c.ole);
        std::vector<std::string> shown;
        for (const auto& box : boxes.Shown()) shown.push_back(box.text);
        EXPECT_EQ(shown, c.boxes);
    }
    EXPECT_EQ(std::string(CTalmera4App::kOleFailed),
              "OLE initialization failed.  Make sure that the OLE libraries are the correct version.");
}

class FrameTest : public testing::Test {
protected:
    FrameTest() {
        frame.OnCreate();
        frame.OnInitialUpdate();
    }
    ~FrameTest() override { ui::SetFileDialogPresenter(nullptr); }
    bool Act(const ui::UiAction& action, std::string* error = nullptr) {
        std::string ignored;
        return ui::RunUiActions({action}, actions, error ? error : &ignored);
    }
    bool Press(const std::string& target, std::string* error = nullptr) {
        return Act({ui::UiAction::Verb::Press, target, ""}, error);
    }
    bool Set(const std::string& target, const std::string& value, std::string* error = nullptr) {
        return Act({ui::UiAction::Verb::Set, target, value}, error);
    }
    TemporaryHome home;
    CTalmera4App app{home.Path() / "Talmera4.ini"};
    CMainFrame frame{app, false};
    int closes = 0;
    FrameActions actions{frame, [this] { ++closes; }};
};

TEST_F(FrameTest, TheLookStartsAt215AndAChosenOneIsCheckedAndRemembered) {
    EXPECT_EQ(app.AppLook, 215);
    EXPECT_EQ(frame.Ribbon.GetLook(), 215);
    ASSERT_TRUE(Press("Style/Windows 7"));
    EXPECT_EQ(frame.Ribbon.GetLook(), ID_VIEW_APPLOOK_WINDOWS_7);
    frame.Ribbon.UpdateCommandUI();
    for (int look = 215; look <= 219; ++look)
        EXPECT_EQ(frame.Ribbon.FindById(look)->checked, look == 219) << look;
    EXPECT_EQ(CTalmera4App(home.Path() / "Talmera4.ini").AppLook, 219);
    app.Profile.WriteInt("Settings", "ApplicationLook", 300);
    EXPECT_EQ(CTalmera4App(home.Path() / "Talmera4.ini").AppLook, 215);
}

TEST_F(FrameTest, OpenAndSaveAsChangeTheTitleAndKeepTheFourLatestFiles) {
    std::vector<std::string> answers = {"/d/a.dat", "/d/b.dat", "/d/a.dat",
                                        "/d/c.dat", "/d/e.dat", "/d/f.dat"};
    size_t next = 0;
    ui::SetFileDialogPresenter(
        [&](const std::string&) -> std::optional<std::string> { return answers[next++]; });
    EXPECT_EQ(app.Document.FrameTitle(), "Untitled - Talmera4");
    for (size_t i = 0; i < answers.size(); ++i) ASSERT_TRUE(Press(std::to_string(ID_FILE_OPEN)));
    EXPECT_EQ(app.Document.FrameTitle(), "f.dat - Talmera4");
    EXPECT_EQ(app.RecentFiles(), (std::vector<std::string>{"/d/f.dat", "/d/e.dat", "/d/c.dat", "/d/a.dat"}));
    EXPECT_EQ(CTalmera4App(home.Path() / "Talmera4.ini").RecentFiles(), app.RecentFiles());
    ASSERT_TRUE(Press(std::to_string(ID_FILE_NEW)));
    EXPECT_EQ(app.Document.GetTitle(), "Untitled");
    ASSERT_TRUE(Press(std::to_string(ID_FILE_SAVE)));  // no name yet: Save As, which headless is cancelled
    EXPECT_EQ(app.Document.GetTitle(), "Untitled");
    EXPECT_FALSE(std::filesystem::exists("/d/f.dat"));
}

// The labels of the ribbon's recent documents, in order.
std::vector<std::string> RecentEntries(const CMainFrame& frame) {
    std::vector<std::string> labels;
    for (const auto& panel : frame.Ribbon.GetMainCategory().panels) {
        for (const auto& element : panel.elements) {
            if (element.kind != ui::RibbonElementKind::RecentList) continue;
            for (const auto& entry : element.items) labels.push_back(entry.label);
        }
    }
    return labels;
}

TEST_F(FrameTest, TheTitleAndTheRecentDocumentsFollowNewOpenSaveAsAndARecentEntry) {
    EXPECT_EQ(frame.Title.Get(), "Untitled - Talmera4");
    EXPECT_TRUE(RecentEntries(frame).empty());
    std::vector<std::string> opened = {"/d/a.dat", "/d/b.dat"};
    ui::SetFileDialogPresenter([&](const std::string&) -> std::optional<std::string> {
        const std::string path = opened.front();
        opened.erase(opened.begin());
        return path;
    });
    ASSERT_TRUE(Press(std::to_string(ID_FILE_OPEN)));
    ASSERT_TRUE(Press(std::to_string(ID_FILE_OPEN)));
    EXPECT_EQ(frame.Title.Get(), "b.dat - Talmera4");
    EXPECT_EQ(RecentEntries(frame), (std::vector<std::string>{"&1 /d/b.dat", "&2 /d/a.dat"}));

    std::string error;
    ASSERT_TRUE(Press("Recent Documents/2 /d/a.dat", &error)) << error;
    EXPECT_EQ(frame.Title.Get(), "a.dat - Talmera4");
    EXPECT_EQ(app.Document.GetPathName(), "/d/a.dat");
    EXPECT_EQ(RecentEntries(frame), (std::vector<std::string>{"&1 /d/a.dat", "&2 /d/b.dat"}));

    ui::SetSaveDialogPresenter([](const std::string& filter) -> std::optional<std::string> {
        EXPECT_EQ(filter, "Talmera4 Files (*.dat)|*.dat|All Files (*.*)|*.*||");
        return "/e/c.dat";
    });
    ASSERT_TRUE(Press(std::to_string(ID_FILE_SAVE_AS)));
    ui::SetSaveDialogPresenter(nullptr);
    EXPECT_EQ(frame.Title.Get(), "c.dat - Talmera4");
    EXPECT_EQ(RecentEntries(frame), (std::vector<std::string>{"&1 /e/c.dat", "&2 /d/a.dat", "&3 /d/b.dat"}));
    ASSERT_TRUE(Press(std::to_string(ID_FILE_NEW)));
    EXPECT_EQ(frame.Title.Get(), "Untitled - Talmera4");

    // The next start shows the remembered files at once.
    CTalmera4App next(home.Path() / "Talmera4.ini");
    CMainFrame again(next, false);
    again.OnCreate();
    EXPECT_EQ(RecentEntries(again), RecentEntries(frame));
    EXPECT_EQ(again.Title.Get(), "Untitled - Talmera4");
}

TEST_F(FrameTest, UpdateHandlersEnableTheEditsAndFollowTheFlatFieldSwitch) {
    frame.Ribbon.UpdateCommandUI();
    for (int id : {ID_RIBFUNC_HOLEX, ID_RIBFUNC_HOLEY, ID_RIBFUNC_DFSTEP, ID_RIBFUNC_BEAMSTEP,
                   ID_RIBFUNC_STAGEMOVESTEP, ID_RIBFUNC_STAGEZSTEP, ID_RIBFUNC_STAGETILTANGLE}) {
        EXPECT_TRUE(frame.Ribbon.FindById(id)->enabled) << id;
    }
    EXPECT_TRUE(frame.Ribbon.FindById(ID_RIBCHECK_FUNC_FLATF)->checked);
    frame.Context.FlatFieldChecked = 0;
    frame.Ribbon.UpdateCommandUI();
    EXPECT_FALSE(frame.Ribbon.FindById(ID_RIBCHECK_FUNC_FLATF)->checked);
    ASSERT_TRUE(Press("EMCamera/FlatField"));
    EXPECT_EQ(frame.Context.FlatFieldChecked, 1);
    EXPECT_TRUE(frame.Ribbon.FindById(ID_RIBCHECK_FUNC_FLATF)->checked);
    EXPECT_FALSE(frame.Ribbon.FindById(ID_FILE_PRINT)->enabled);
    EXPECT_EQ(frame.StatusBar.GetPaneText(ID_STATUSBAR_PANE1), "Pane 1");
    EXPECT_EQ(frame.StatusBar.GetPaneText(ID_STATUSBAR_PANE2), "Pane 2");
}

TEST_F(FrameTest, ActionsReachRibbonEditsModulePropertiesTheComboAndThePictures) {
    std::string error;
    ASSERT_TRUE(Set("32795", "250", &error)) << error;
    EXPECT_EQ(frame.Ribbon.GetEditText(ID_RIBFUNC_STAGEMOVESTEP), "250");
    ASSERT_TRUE(Set("Focus/Step", "125", &error)) << error;
    EXPECT_EQ(frame.Ribbon.GetEditText(ID_RIBFUNC_DFSTEP), "125");
    ASSERT_TRUE(Set("EM Camera/Exp(ms)", "500", &error)) << error;
    EXPECT_EQ(frame.EMCam.ExposureMs, 500);
    EXPECT_EQ(frame.Context.CurrentFunction.load(), &frame.EMCam);
    const int32_t xOfX = frame.FindHole.XVector[0];
    ASSERT_TRUE(Set("Hole Search/Y vector/x", "-7", &error)) << error;
    EXPECT_EQ(frame.FindHole.YVector[0], -7);
    EXPECT_EQ(frame.FindHole.XVector[0], xOfX);
    ASSERT_TRUE(Act({ui::UiAction::Verb::Select, "101", "Flat Field"}, &error)) << error;
    EXPECT_EQ(frame.Context.CurrentFunction.load(), &frame.FlatField);
    ASSERT_TRUE(Act({ui::UiAction::Verb::Click, "1001", "", 100, 300, ui::MouseButton::Right}, &error))
        << error;
    EXPECT_EQ(frame.View.ImageWnd.MarkerX, 100);
    EXPECT_EQ(frame.View.ImageWnd.MarkerY, 300);
    ASSERT_TRUE(Act({ui::UiAction::Verb::Wait, "idle", ""}, &error)) << error;
    ASSERT_TRUE(Act({ui::UiAction::Verb::Close, "", ""}, &error)) << error;
    EXPECT_EQ(closes, 1);
}

TEST_F(FrameTest, ActionsSayWhyTheyCannotComply) {
    const int32_t exposure = frame.EMCam.ExposureMs;
    struct Case {
        ui::UiAction action;
        std::string error;
    };
    for (const Case& c :
         {Case{{ui::UiAction::Verb::Press, "Nowhere/Nothing", ""}, "no ribbon element \"Nowhere/Nothing\""},
          Case{{ui::UiAction::Verb::Press, "32801", ""}, "ribbon element \"32801\" is not a command"},
          Case{{ui::UiAction::Verb::Press, "57608", ""}, "ribbon command \"57608\" is disabled"},
          Case{{ui::UiAction::Verb::Set, "EM Camera/Exposure", "5"}, "no property \"EM Camera/Exposure\""},
          Case{{ui::UiAction::Verb::Set, "EM Camera/Exp(ms)", "fast"},
               "property \"EM Camera/Exp(ms)\" refuses \"fast\""},
          Case{{ui::UiAction::Verb::Set, "Camera/Exp(ms)", "5"},
               "no module \"Camera\" in the function combo box"},
          Case{{ui::UiAction::Verb::Set, "32777", "5"}, "no ribbon edit or module property \"32777\""},
          Case{{ui::UiAction::Verb::Select, "104", "None"}, "no list \"104\""},
          Case{{ui::UiAction::Verb::Select, "103", "01 Grid"},
               "no procedure \"01 Grid\" in the procedure combo box"},
          Case{{ui::UiAction::Verb::Select, "Procedure", "1"},
               "no procedure \"1\" in the procedure combo box"},
          Case{{ui::UiAction::Verb::Press, "105/Exposure/EM Camera", ""},
               "no step \"Exposure/EM Camera\" in the procedure tree"},
          Case{{ui::UiAction::Verb::Select, "105", "Focus/Auto Focus"},
               "no step \"Focus/Auto Focus\" in the procedure tree"},
          Case{{ui::UiAction::Verb::Click, "1002", "", 1, 1},
               "no picture \"1002\" (1001 image window, 1000 spectrum window)"},
          Case{{ui::UiAction::Verb::Wait, "quiet", ""}, "cannot wait for \"quiet\" (only idle)"}}) {
        std::string error;
        EXPECT_FALSE(Act(c.action, &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(frame.EMCam.ExposureMs, exposure);
}

TEST_F(FrameTest, ActionsReloadSelectTickAndClickInTheProcedurePane) {
    const auto file = home.Path() / "setting" / "Procedure.ini";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        << "[START] \"Grid\"\r\nS 0011 1 1\r\nE 1004 0 1\r\nE 0002 1 1\r\n"
           "E 0002 1 0\r\n[END]\r\n[START] \"Other\"\r\nF 0008 1 1\r\n[END]\r\n";
    CProcedurePane& pane = frame.Automation.Pane;
    std::string error;
    ASSERT_EQ(pane.Combo.GetCount(), 1);  // "None": no file at the start
    ASSERT_TRUE(Press("1044", &error)) << error;
    ASSERT_EQ(pane.Combo.GetCount(), 2);
    EXPECT_EQ(pane.Combo.GetLBText(1), "01 Other");

    ASSERT_TRUE(Act({ui::UiAction::Verb::Select, "103", "\"01 Other\""}, &error)) << error;
    EXPECT_EQ(pane.Combo.GetCurSel(), 1);
    EXPECT_NE(pane.Tree.FindByPath("Focus/Auto Focus"), ui::kNoTreeItem);
    ASSERT_TRUE(Act({ui::UiAction::Verb::Select, "Procedure", "0"}, &error)) << error;
    EXPECT_EQ(pane.Combo.GetCurSel(), 0);
    EXPECT_EQ(pane.Tree.FindByPath("Focus/Auto Focus"), ui::kNoTreeItem);

    // A press ticks or unticks the first step of that label; the second EM Camera step stays as it was.
    const auto& exposure = frame.Automation.ProcedureList[0].exposure;
    ASSERT_TRUE(Press("105/Exposure/EM Camera", &error)) << error;
    EXPECT_EQ(exposure[1].enabled, 0);
    EXPECT_EQ(exposure[2].enabled, 0);
    EXPECT_FALSE(pane.Tree.GetItem(pane.Tree.FindByPath("Exposure/EM Camera"))->checked);
    ASSERT_TRUE(Press("105/Exposure/EM Camera", &error)) << error;
    EXPECT_EQ(exposure[1].enabled, 1);
    EXPECT_EQ(exposure[2].enabled, 0);
    EXPECT_TRUE(pane.EnabledChanged);

    // Selecting a step clicks its label: its module's properties are shown and nothing is ticked.
    ASSERT_TRUE(Act({ui::UiAction::Verb::Select, "105", "Search/Hole Search"}, &error)) << error;
    EXPECT_EQ(frame.Context.CurrentFunction.load(), &frame.FindHole);
    EXPECT_EQ(frame.Automation.ProcedureList[0].search[0].enabled, 1);

    // Reload reads the file again, keeping the selected entry.
    ASSERT_TRUE(Act({ui::UiAction::Verb::Select, "103", "01 Other"}, &error)) << error;
    ASSERT_TRUE(Press("1044", &error)) << error;
    EXPECT_EQ(pane.Combo.GetCurSel(), 1);
    EXPECT_FALSE(pane.EnabledChanged);
    EXPECT_EQ(frame.Automation.ProcedureList[0].exposure[1].enabled, 1);
}

TEST_F(FrameTest, HoleCommandsRefreshThePaneOnlyWhenItShowsTheHoles) {
    std::string error;
    ASSERT_TRUE(Set("Hole Search/X axis", "3", &error)) << error;
    ASSERT_TRUE(Set("Hole Search/Y axis", "2", &error)) << error;
    ASSERT_EQ(frame.FindHole.HoleCount(), 6u);
    const auto nextColumn = [&] {
        const auto groups = frame.Context.PropertyGrid.GetGroups();
        for (size_t g = 0; g < groups.size(); ++g) {
            if (groups[g].name == "NextHole") return frame.Context.PropertyGrid.GetInt(int(g), 0);
        }
        return -1;
    };
    ASSERT_TRUE(Press("Hole/Skip"));
    ASSERT_TRUE(Press("Hole/Skip"));
    EXPECT_EQ(frame.FindHole.NextHole, 2u);
    EXPECT_EQ(nextColumn(), 2);
    frame.Context.FunctionCombo.SelectByUser(ModuleEMCam);
    const auto shown = frame.Context.PropertyGrid.GetGroups().size();
    ASSERT_TRUE(Press("Hole/Reset"));
    EXPECT_EQ(frame.FindHole.NextHole, 0u);
    EXPECT_EQ(frame.FindHole.CurrentHole, 0u);
    EXPECT_EQ(frame.Context.CurrentFunction.load(), &frame.EMCam);
    EXPECT_EQ(frame.Context.PropertyGrid.GetGroups().size(), shown);
}

TEST_F(FrameTest, ExitClosesAndAboutShowsTheBox) {
    int closed = 0;
    frame.CloseProgram = [&] { ++closed; };
    win::MessageBoxRecorder boxes;
    ASSERT_TRUE(Press("File/About"));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, CAboutDlg::kText);
    ASSERT_TRUE(Press("File/Exit"));
    EXPECT_EQ(closed, 1);
}

TEST_F(FrameTest, ARefusedLiveViewIsSaidAndNotAnnounced) {
    std::string error;
    ASSERT_TRUE(Set("TV Camera/Bin X", "0", &error)) << error;
    const int errors = frame.Output.Error.Model.GetCount();
    const int results = frame.Output.Result.Model.GetCount();
    ASSERT_TRUE(Press("TVCamera/Preview", &error)) << error;
    EXPECT_FALSE(frame.TVCam.IsRunning);
    EXPECT_EQ(frame.Output.Result.Model.GetCount(), results);
    ASSERT_EQ(frame.Output.Error.Model.GetCount(), errors + 2);
    EXPECT_EQ(frame.Output.Error.Model.GetRow(errors)->text,
              "TV Camera: the acquisition region and binning give no image.");
    EXPECT_EQ(frame.Output.Error.Model.GetRow(errors + 1)->text, "\"TV Camera\" refused to start.");
}

TEST_F(FrameTest, CloseNamesWhatHasNotEndedInTimeAndWaitsOn) {
    frame.LaggardMs = 10;
    // Short instrument limits make the close's bound short: past it the close cuts the requests, then names
    // what still runs and waits on.
    frame.EMCam.ExposureMs = 1;
    frame.Camera.EmFirstChunkMargin = frame.Camera.EmChunkTimeout = std::chrono::milliseconds(1);
    frame.Tem.ReceiveTimeout = std::chrono::milliseconds(1);
    frame.TiltSeries.IsRunning = 1;  // a run that outlasts the wait
    frame.SequencerRunning = true;
    const std::string tilt = "\"Tilt Series\" is still running. Talmera4 waits for it before it closes.";
    const std::string acquire = "\"Acquire\" is still running. Talmera4 waits for it before it closes.";
    std::thread run([&] {
        auto named = [&] {
            const auto& list = frame.Output.Error.Model;
            return list.GetCount() > 0 && list.GetRow(list.GetCount() - 1)->text == acquire;
        };
        WaitUntil(named);  // and on a failed wait the close goes on, for the checks below to show it
        frame.SequencerRunning = false;
        frame.TiltSeries.IsRunning = 0;
    });
    EXPECT_TRUE(frame.OnClose());
    run.join();
    const auto& list = frame.Output.Error.Model;
    ASSERT_GE(list.GetCount(), 2);
    EXPECT_EQ(list.GetRow(list.GetCount() - 2)->text, tilt);
    EXPECT_EQ(list.GetRow(list.GetCount() - 1)->text, acquire);
}

TEST(MainFrameExit, ASettingsFileThatCannotBeWrittenIsNamedAndTheOthersAreWritten) {
    TemporaryHome home;
    CTalmera4App app(home.Path() / "Talmera4.ini");
    RecordingLog log;
    {
        CMainFrame frame(app, false);
        frame.OnCreate();
        frame.Context.Log = &log;
        EXPECT_TRUE(frame.OnClose());
        std::filesystem::create_directories(home.Path() / "setting" / "FEMCam.dat" / "in the way");
    }
    std::vector<std::string> errors;
    for (const auto& row : log.Rows()) errors.push_back(row.channel + ": " + row.text);
    const std::string path = (home.Path() / "setting" / "FEMCam.dat").string();
    EXPECT_EQ(errors, std::vector<std::string>{"Error:  \" EM Camera \" setting file \" " + path +
                                               " \" couldn't be written. The file is left as it was."});
    EXPECT_TRUE(std::filesystem::exists(home.Path() / "setting" / "FEMCam.dat" / "in the way"));
    EXPECT_TRUE(std::filesystem::exists(home.Path() / "setting" / "FTVCam.dat"));
}

}  // namespace
