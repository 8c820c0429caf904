/*
 * Tests how CAutomation loads Procedure.ini from the program's setting folder into ProcedureList,
 * the combo box and the check tree of its pane, and how ticks in the tree change each step's
 * enabled flag and set EnabledChanged. They also cover saving with a .bak copy of the old file,
 * the log rows written on failure, and StepLabel. Each fixture builds its members in order:
 * temporary home, log, context, emCamera, ribbon, then automation. Its constructor connects the
 * log to the context and initialises emCamera before the ribbon is loaded and automation is
 * created from it.
 */
#include "talmera4/console/ProcedurePane.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win/ProgramFolder.h"
#include "talmera4/console/Automation.h"
#include "talmera4/console/RibbonLayout.h"
#include "testsupport/talmera4/SampleModule.h"
#include "testsupport/talmera4/ScriptedModule.h"

namespace {

// Two procedures after a comment line. The parameters "250" and "2.9995" are not in the writer's
// six-decimal form, and the last block has no blank line after it, so any rewrite changes these
// bytes. The save tests rely on that to tell whether the file was rewritten.
const char* const kTwoProcedures =
    "; collection over the grid\r\n"
    "[START] \"Grid\"\r\nS 0002 1 1\r\nS 1001 0 0 250\r\nF 0300 0 1\r\nE 1003 0 1 2.9995\r\n[END]\r\n\r\n"
    "[START] \"Other\"\r\nE 1002 0 1\r\n[END]\r\n";

// Reads in binary mode so the CR LF bytes are compared exactly as stored.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ProcedurePaneTest : public ::testing::Test {
protected:
    // The log is connected to the context first, so rows written while the ribbon and automation
    // are set up are recorded too.
    ProcedurePaneTest() {
        context.Log = &log;
        emCamera.Init();
        LoadRibbon(ribbon);
        automation.Create(ribbon);
    }
    std::filesystem::path FilePath() const { return win::ProgramPath("\\setting\\Procedure.ini"); }
    // Creates the setting folder first, and writes in binary so the text reaches the file byte for
    // byte.
    void WriteFile(const std::string& text) {
        std::filesystem::create_directories(FilePath().parent_path());
        std::ofstream(FilePath(), std::ios::binary) << text;
    }
    std::vector<std::string> Combo() const {
        std::vector<std::string> entries;
        for (int i = 0; i < automation.Pane.Combo.GetCount(); ++i)
            entries.push_back(automation.Pane.Combo.GetLBText(i));
        return entries;
    }
    std::vector<std::string> TreeLabels() const {
        std::vector<std::string> labels;
        for (const auto& item : automation.Pane.Tree.GetItems()) labels.push_back(item.label);
        return labels;
    }
    // Keeps the rows of one channel in their logged order.
    std::vector<RecordingLog::Row> RowsOf(const std::string& channel) const {
        std::vector<RecordingLog::Row> rows;
        for (const auto& row : log.Rows()) {
            if (row.channel == channel) rows.push_back(row);
        }
        return rows;
    }

    // home is declared first, so it is constructed before all the other members and destroyed
    // after them.
    TemporaryHome home;
    RecordingLog log;
    ModuleContext context;
    ScriptedModule emCamera{context, ModuleEMCam};
    ui::Ribbon ribbon;
    CAutomation automation{context};
};

TEST(ProcedureStepLabel, NamesEveryKindOfStep) {
    ModuleContext context;
    ScriptedModule emCamera(context, ModuleEMCam);
    emCamera.Init();
    struct Case {
        int32_t id;
        float param;
        CFunction* module;
        const char* label;
    };
    const Case cases[] = {
        {2, 0, &emCamera, "EM Camera"},
        {300, 0, nullptr, ""},
        {1001, 1000, nullptr, "Sleep 1000ms"},
        {1002, 0, nullptr, "Break"},
        {1003, 0, nullptr, "GoTo Search"},
        {1003, 1, nullptr, "GoTo Focus"},
        {1003, 2.998f, nullptr, "GoTo Focus"},
        {1003, 2.9995f, nullptr, "GoTo Exposure"},
        {1003, 4, nullptr, "GoTo Focus"},
        {1004, 0, nullptr, "Stop TV"},
        {1005, 2500, nullptr, "SetDefocus 2500nm"},
        {1006, 0, nullptr, "Reset Defocus"},
        {1007, -12.5f, nullptr, "Tilt to -12 degree"},
        {1008, 3, nullptr, "Change to Procedure #03"},
        {1008, 2.9995f, nullptr, "Change to Procedure #02"},
        {1008, -0.5f, nullptr, "Change to Procedure #00"},
        {1000, 0, nullptr, "Unknown step 1000"},
        {1234, 0, nullptr, "Unknown step 1234"},
    };
    for (const auto& c : cases) {
        ProcedureStep step;
        step.id = c.id;
        step.param[0] = c.param;
        step.module = c.module;
        EXPECT_EQ(StepLabel(step), c.label) << c.id << " " << c.param;
    }
}

// With only "None" in the combo and nothing loaded, Go logs nothing, while Pause and Stop each log
// the same no-thread error.
TEST_F(ProcedurePaneTest, BeforeAnyLoadTheComboHoldsNoneAndGoStartsNothing) {
    EXPECT_EQ(Combo(), std::vector<std::string>{"None"});
    EXPECT_EQ(automation.Pane.Combo.GetCurSel(), -1);
    automation.Pane.Combo.SelectByUser(0);
    EXPECT_EQ(ribbon.Press(ID_RIBFUNC_AUTORUN), ui::RibbonPress::Ran);
    EXPECT_TRUE(log.Rows().empty());
    EXPECT_EQ(ribbon.Press(ID_RIBFUNC_AUTORUNPAUSE), ui::RibbonPress::Ran);
    EXPECT_EQ(ribbon.Press(ID_RIBFUNC_AUTORUNSTOP), ui::RibbonPress::Ran);
    ASSERT_EQ(RowsOf("Error").size(), 2u);
    EXPECT_EQ(RowsOf("Error")[0].text, "No procedure thread is running.");
    EXPECT_EQ(RowsOf("Error")[1].text, "No procedure thread is running.");
}

// Each unreadable file still makes LoadProcedures return true. It adds exactly one Error row that
// names the path and the reason, and leaves the combo at "None" and the list empty.
TEST_F(ProcedurePaneTest, AFileThatCannotBeLoadedIsReportedWithItsReasonAndLeavesThePaneAsItWas) {
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    };
    const Case cases[] = {
        {"missing", [] {}, "No such file or directory"},
        {"a folder in its place", [this] { std::filesystem::create_directories(FilePath()); },
         "Not a regular file: " + FilePath().string()},
        {"beyond 16 MiB",
         [this] {
             WriteFile("");
             // One byte beyond 16 MiB, the smallest size that must be refused.
             std::filesystem::resize_file(FilePath(), 16 * 1024 * 1024 + 1);
         },
         "it is larger than 16 MiB"},
    };
    for (const Case& c : cases) {
        // Removes whatever the previous case left, file or folder, so each case starts from a
        // missing file.
        std::filesystem::remove_all(FilePath());
        c.make();
        const size_t before = log.Rows().size();
        EXPECT_TRUE(automation.LoadProcedures()) << c.what;
        const auto rows = log.Rows();
        ASSERT_EQ(rows.size(), before + 1) << c.what;
        EXPECT_EQ(rows.back().channel, "Error");
        EXPECT_EQ(rows.back().text,
                  "Failed to load procedure file: " + FilePath().string() + " (" + c.reason + ")");
        EXPECT_EQ(Combo(), std::vector<std::string>{"None"});
        EXPECT_TRUE(automation.ProcedureList.empty());
    }
}

// Each step is inserted into the tree in constant time: a million steps, which a tree that looked for each
// item's place among those before it would take hours to show, load and show at once.
TEST_F(ProcedurePaneTest, AMillionStepsLoadAndShowInTheirOrder) {
    constexpr size_t kSteps = 1000000;
    const char* const lines[] = {"S 0002 1 1\n", "F 1001 0 0 5\n", "E 0002 0 1\n"};
    std::string text = "[START] \"Large\"\n";
    // The longest line, "F 1001 0 0 5\n", is 13 characters, so 14 per step is enough room.
    text.reserve(kSteps * 14);
    for (size_t i = 0; i < kSteps; ++i) text += lines[i % 3];
    text += "[END]\n";
    WriteFile(text);
    ASSERT_TRUE(automation.LoadProcedures());
    ASSERT_EQ(automation.ProcedureList.size(), 1u);
    const auto& tree = automation.Pane.Tree;
    const auto items = tree.GetItems();
    // One root item per list plus one item per step.
    ASSERT_EQ(items.size(), kSteps + 3);
    const size_t perList = kSteps / 3 + 1;  // 333334 Search steps, 333333 of each other list
    size_t at = 0;
    for (int list = 0; list < kStepLists; ++list) {
        // Steps cycle Search, Focus, Exposure from index 0, so the million steps split 333334,
        // 333333, 333333, and Search takes the extra one.
        const size_t count = list == 0 ? perList : kSteps / 3;
        ASSERT_EQ(items[at].label, kStepListInfo[list].name);
        const ui::TreeItem root = items[at].item;
        EXPECT_EQ(tree.GetChildren(root).size(), count);
        for (size_t i = 1; i <= count; ++i) {
            const auto& item = items[at + i];
            ASSERT_EQ(item.parent, root) << at + i;
            // Each child carries its list's itemData plus its 1-based position, so the data alone
            // tells a step's list and place.
            ASSERT_EQ(item.data, kStepListInfo[list].itemData + static_cast<int64_t>(i)) << at + i;
            // The Focus lines have enabled 0 and the others 1, so only Focus children are
            // unticked.
            ASSERT_EQ(item.checked, list != StepListFocus) << at + i;
        }
        at += count + 1;
    }
    // All Focus children share one label, so the path must resolve to the first of them: Search's
    // root and steps fill indexes 0 to perList, Focus's root is at perList + 1, and its first
    // child at perList + 2.
    EXPECT_EQ(tree.FindByPath("Focus/Sleep 5ms"), items[perList + 2].item);
}

TEST_F(ProcedurePaneTest, LoadingFillsTheComboAndShowsTheFirstProcedure) {
    WriteFile(kTwoProcedures);
    ASSERT_TRUE(automation.LoadProcedures());
    ASSERT_EQ(RowsOf("SettingChange").size(), 1u);
    EXPECT_EQ(RowsOf("SettingChange")[0].text, "Procedure is loaded from \"" + FilePath().string() +
                                                   "\" , 2 procedure defination(s) is loaded.");
    // Entries are numbered with two digits from 00 in file order, and the first one is selected
    // after loading.
    EXPECT_EQ(Combo(), (std::vector<std::string>{"00 Grid", "01 Other"}));
    EXPECT_EQ(automation.Pane.Combo.GetCurSel(), 0);
    EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Search", "EM Camera", "Sleep 250ms", "Focus", "",
                                                      "Exposure", "GoTo Exposure"}));
    struct Expected {
        int64_t data;
        bool checked, bold, expanded;
        ui::TreeItem parentIndex;  // index of the parent in the item order, -1 for top items
    };
    // Roots are bold and expanded with data 0, 1000 and 2000. Step items are ticked from their
    // enabled field, so "Sleep 250ms", with enabled 0, is unticked.
    const Expected expected[] = {{0, false, true, true, -1},    {1, true, false, false, 0},
                                 {2, false, false, false, 0},   {1000, false, true, true, -1},
                                 {1001, true, false, false, 3}, {2000, false, true, true, -1},
                                 {2001, true, false, false, 5}};
    const auto items = automation.Pane.Tree.GetItems();
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].data, expected[i].data) << i;
        EXPECT_EQ(items[i].checked, expected[i].checked) << i;
        EXPECT_EQ(items[i].bold, expected[i].bold) << i;
        EXPECT_EQ(items[i].expanded, expected[i].expanded) << i;
        const ui::TreeItem parent =
            expected[i].parentIndex < 0 ? ui::kNoTreeItem : items[expected[i].parentIndex].item;
        EXPECT_EQ(items[i].parent, parent) << i;
    }

    EXPECT_TRUE(automation.Pane.SelectProcedure("01 Other"));
    EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Search", "Focus", "Exposure", "Break"}));
    // SelectProcedure matches the whole entry text and returns false when no entry has it.
    EXPECT_FALSE(automation.Pane.SelectProcedure("02 None"));
}

TEST_F(ProcedurePaneTest, AClickShowsTheModuleAndACheckBoxFlipsTheStep) {
    WriteFile(kTwoProcedures);
    automation.LoadProcedures();
    ui::CheckTree& tree = automation.Pane.Tree;
    ProcedureStep& camera = automation.ProcedureList[0].search[0];
    ProcedureStep& sleep = automation.ProcedureList[0].search[1];

    // A plain click on a step with a module makes that module current and leaves enabled and
    // EnabledChanged as they were.
    EXPECT_TRUE(tree.ClickByUser(tree.FindByPath("Search/EM Camera"), false));
    EXPECT_EQ(context.CurrentFunction.load(), &emCamera);
    EXPECT_EQ(camera.enabled, 1);
    EXPECT_FALSE(automation.Pane.EnabledChanged);

    // A click on the checkbox flips enabled, selects the item and sets EnabledChanged.
    EXPECT_TRUE(tree.ClickByUser(tree.FindByPath("Search/EM Camera"), true));
    EXPECT_EQ(camera.enabled, 0);
    EXPECT_EQ(tree.GetSelectedItem(), tree.FindByPath("Search/EM Camera"));
    EXPECT_TRUE(automation.Pane.EnabledChanged);

    context.CurrentFunction = nullptr;
    EXPECT_TRUE(tree.ClickByUser(tree.FindByPath("Search/Sleep 250ms"), true));
    EXPECT_EQ(sleep.enabled, 1);
    EXPECT_EQ(context.CurrentFunction.load(), nullptr);
    // The root's checkbox leaves both steps as they were. Had it cleared them, the next click
    // would have left sleep at 1, and had it ticked them, camera would be 1.
    EXPECT_TRUE(tree.ClickByUser(tree.FindByPath("Search"), true));
    EXPECT_TRUE(tree.ClickByUser(tree.FindByPath("Search/Sleep 250ms"), true));
    EXPECT_EQ(sleep.enabled, 0);
    EXPECT_EQ(camera.enabled, 0);
}

TEST_F(ProcedurePaneTest, ReloadKeepsTheSelectedEntryWhenItStillExists) {
    WriteFile(kTwoProcedures);
    automation.LoadProcedures();
    // Selects index 1 so the reload can be seen to keep it.
    automation.Pane.Combo.SelectByUser(1);
    const int reload = automation.Pane.ContextMenu.FindItem("Reload");
    EXPECT_EQ(reload, CProcedurePane::ID_PROCEDURE_RELOAD);
    EXPECT_TRUE(automation.Pane.ContextMenu.ChooseByUser(reload));
    EXPECT_EQ(automation.Pane.Combo.GetCurSel(), 1);
    EXPECT_EQ(TreeLabels().back(), "Break");

    // After the file shrinks to one procedure, index 1 no longer exists and the selection falls
    // back to 0.
    WriteFile("[START] \"Only\"\r\nS 1006 0 1\r\n[END]\r\n");
    EXPECT_TRUE(automation.Pane.ContextMenu.ChooseByUser(reload));
    EXPECT_EQ(Combo(), std::vector<std::string>{"00 Only"});
    EXPECT_EQ(automation.Pane.Combo.GetCurSel(), 0);
    EXPECT_EQ(TreeLabels(), (std::vector<std::string>{"Search", "Reset Defocus", "Focus", "Exposure"}));
}

TEST_F(ProcedurePaneTest, AfterAFailedReloadTheOldEntriesStayButLeadNowhere) {
    WriteFile(kTwoProcedures);
    automation.LoadProcedures();
    automation.Pane.Combo.SelectByUser(1);
    std::filesystem::remove(FilePath());
    // A reload of a missing file empties ProcedureList but keeps the combo's old entries.
    automation.Pane.OnReload();
    EXPECT_EQ(Combo(), (std::vector<std::string>{"00 Grid", "01 Other"}));
    EXPECT_TRUE(automation.ProcedureList.empty());
    const size_t rows = log.Rows().size();
    // With the list empty, ticking a tree item, choosing an entry and Go write no rows and leave
    // EnabledChanged unset.
    EXPECT_TRUE(automation.Pane.Tree.ClickByUser(automation.Pane.Tree.FindByPath("Exposure/Break"), true));
    automation.Pane.Combo.SelectByUser(0);
    automation.OnGo();
    EXPECT_EQ(log.Rows().size(), rows);
    EXPECT_FALSE(automation.Pane.EnabledChanged);
}

TEST_F(ProcedurePaneTest, TheFileIsRewrittenOnlyWhenAStepWasTickedOrUnticked) {
    WriteFile(kTwoProcedures);
    automation.LoadProcedures();
    // Without a tick, saving leaves the file's bytes as they were and makes no backup.
    automation.SaveProcedures();
    EXPECT_EQ(ReadText(FilePath()), kTwoProcedures);
    EXPECT_FALSE(std::filesystem::exists(FilePath().string() + ".bak"));

    automation.Pane.Tree.ClickByUser(automation.Pane.Tree.FindByPath("Search/Sleep 250ms"), true);
    // After one tick, the old bytes move to .bak and the file holds the writer's normal form, with
    // the sleep step now enabled.
    automation.SaveProcedures();
    EXPECT_EQ(ReadText(FilePath().string() + ".bak"), kTwoProcedures);
    EXPECT_EQ(
        ReadText(FilePath()),
        "[START] \"Grid\"\r\nS 0002 1 1\r\nS 1001 0 1 250.000000\r\nF 0300 0 1\r\nE 1003 0 1 2.999500\r\n"
        "[END]\r\n\r\n[START] \"Other\"\r\nE 1002 0 1\r\n[END]\r\n\r\n");
    EXPECT_TRUE(RowsOf("Error").empty());
}

TEST_F(ProcedurePaneTest, AnEmptyListLeavesTheFileUntouched) {
    const std::string comments = "; nothing here yet\r\nS 0001 0 1\r\n";
    WriteFile(comments);
    automation.LoadProcedures();
    EXPECT_TRUE(automation.ProcedureList.empty());
    // Even with EnabledChanged forced, an empty list writes neither the file nor a backup.
    automation.Pane.EnabledChanged = true;
    automation.SaveProcedures();
    EXPECT_EQ(ReadText(FilePath()), comments);
    EXPECT_FALSE(std::filesystem::exists(FilePath().string() + ".bak"));
}

TEST_F(ProcedurePaneTest, AFailedWriteKeepsTheOldFileAndSaysSo) {
    WriteFile(kTwoProcedures);
    automation.LoadProcedures();
    automation.Pane.Tree.ClickByUser(automation.Pane.Tree.FindByPath("Search/EM Camera"), true);
    // The backup cannot replace a folder, so nothing may be written.
    const std::string backup = FilePath().string() + ".bak";
    std::filesystem::create_directories(backup);
    // Failing to make the backup stops the save before the procedure file changes. No temporary
    // file is left in the folder, and EnabledChanged stays set.
    automation.SaveProcedures();
    EXPECT_EQ(ReadText(FilePath()), kTwoProcedures);
    ASSERT_EQ(RowsOf("Error").size(), 1u);
    EXPECT_EQ(RowsOf("Error")[0].text, "Failed to open procedure file: " + backup);
    for (const auto& entry : std::filesystem::directory_iterator(FilePath().parent_path())) {
        EXPECT_TRUE(entry.path() == FilePath() || entry.path() == backup) << entry.path();
    }
    EXPECT_TRUE(automation.Pane.EnabledChanged);
}

}  // namespace
