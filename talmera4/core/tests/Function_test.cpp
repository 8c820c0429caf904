/*
 * Tests the module base through a sample EM camera module. The tests cover its state after
 * construction, registration in the function table and combo, the Start race and run life cycle
 * with DoneEvent, and the settings file's byte layout. They also cover loading short and long
 * files, the property pane, and deferred re-showing. A sample run ends only after the test sets
 * Gate, so run tests first check that the module is still running, then set Gate and wait on
 * DoneEvent.
 */
#include "talmera4/core/Function.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "testsupport/WaitUntil.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

class FunctionTest : public ::testing::Test {
protected:
    // context.Log is set in the constructor body, after home, log and context are built, so every
    // module made in a test logs into log.
    FunctionTest() { context.Log = &log; }
    TemporaryHome home;
    RecordingLog log;
    ModuleContext context;
};

TEST_F(FunctionTest, ConstructedModuleIsUnnamedAndIdle) {
    CFSample module(context);
    EXPECT_EQ(module.ID, -1);
    EXPECT_STREQ(module.Name, "");
    EXPECT_EQ(module.IsRunning, 0);
    EXPECT_EQ(module.StopProcedure, 0);
    EXPECT_EQ(module.DelayMs, 0);
    EXPECT_EQ(module.ThreadId(), 0u);
    EXPECT_FALSE(module.DoneEvent.IsSet());
    // Construction already places the module at its module slot, while the function table stays
    // empty until Init.
    EXPECT_EQ(context.ModuleAt<CFSample>(ModuleEMCam), &module);
    for (auto* entry : context.FunctionTable) EXPECT_EQ(entry, nullptr);
}

TEST_F(FunctionTest, InitRegistersInTheTableAndTheComboAtItsId) {
    CFSample module(context);
    context.FunctionCombo.InsertString(0, "Global Setting");
    context.FunctionCombo.InsertString(1, "TV Camera");
    // Entries 0 and 1 fill the combo ahead of the module, so its name is expected at index 2, its
    // ID.
    module.Init();
    EXPECT_EQ(module.ID, 2);
    EXPECT_STREQ(module.Name, "EM Camera");
    EXPECT_EQ(context.FunctionCombo.GetLBText(2), "EM Camera");
    for (int i = 0; i < kFunctionTableSize; ++i) {
        EXPECT_EQ(context.FunctionTable[i], i == 2 ? &module : nullptr) << i;
    }
    // ClearFunctionTable empties the module's slot again.
    context.ClearFunctionTable();
    EXPECT_EQ(context.FunctionTable[2], nullptr);
}

TEST_F(FunctionTest, EightThreadsRaceStartAndExactlyOneWins) {
    CFSample module(context);
    module.Init();
    constexpr int kThreads = 8;
    std::atomic<int> ready{0}, started{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread counts itself ready, then spins on go, so all eight call Start as nearly
        // together as possible.
        threads.emplace_back([&] {
            ++ready;
            while (!go) std::this_thread::yield();
            if (module.Start()) ++started;
        });
    }
    EXPECT_TRUE(WaitUntil([&] { return ready == kThreads; }));
    go = true;
    for (auto& t : threads) t.join();
    // Exactly one Start call returns true; the others see the run already claimed.
    EXPECT_EQ(started, 1);
    EXPECT_EQ(module.IsRunning, 1);
    // A zero timeout shows the run has not ended while Gate is still unset.
    EXPECT_FALSE(module.DoneEvent.Wait(0));
    module.Gate.Set();
    EXPECT_TRUE(module.DoneEvent.Wait(win::kInfinite));
    EXPECT_FALSE(module.DoneEvent.Wait(20));  // one waiter per run
    EXPECT_EQ(module.Runs, 1);
    EXPECT_EQ(module.IsRunning, 0);
}

TEST_F(FunctionTest, StartWhileRunningLeavesTheRunAloneAndAFinishedRunCanBeFollowed) {
    CFSample module(context);
    module.Init();
    ASSERT_TRUE(module.Start());
    uint32_t firstThread = module.ThreadId();
    // A second Start during a run returns false and keeps the same worker thread.
    EXPECT_FALSE(module.Start());
    EXPECT_EQ(module.ThreadId(), firstThread);
    module.Gate.Set();
    ASSERT_TRUE(module.DoneEvent.Wait());
    // WaitForWorker lets the finished worker end before the next Start.
    ASSERT_TRUE(module.WaitForWorker(win::kInfinite));
    // An unconsumed signal of the earlier run is cleared by the next Start.
    module.Gate.Reset();
    ASSERT_TRUE(module.Start());
    // The second run gets a new worker thread.
    EXPECT_NE(module.ThreadId(), firstThread);
    EXPECT_FALSE(module.DoneEvent.Wait(0));
    module.Gate.Set();
    EXPECT_TRUE(module.DoneEvent.Wait());
    EXPECT_EQ(module.Runs, 2);
}

TEST_F(FunctionTest, RunWhoseFlagWasClearedFromOutsideBlocksANewStartUntilItEnds) {
    CFSample module(context);
    module.Init();
    ASSERT_TRUE(module.Start());
    module.IsRunning = 0;  // how a live view is asked to stop
    // Start is still refused, because the worker is alive even with IsRunning cleared.
    EXPECT_FALSE(module.Start());
    module.Gate.Set();
    EXPECT_TRUE(module.DoneEvent.Wait());
    EXPECT_TRUE(module.WaitForWorker(win::kInfinite));
    // Start succeeds only after the earlier worker has ended.
    EXPECT_TRUE(module.Start());
    EXPECT_TRUE(module.DoneEvent.Wait());
}

// Returns the file's bytes, or an empty vector when it cannot be opened.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // Parent folders are created first, so a case can write into a fresh home.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST_F(FunctionTest, SaveCreatesTheSettingFolderAndWritesTheRecordFieldByField) {
    CFSample module(context);
    module.Init();
    // 0x01020304 makes the byte order visible: it is stored little-endian as 04 03 02 01.
    module.ExposureMs = 0x01020304;
    module.BinY = -1;
    module.FlipImage = 1;
    ASSERT_FALSE(std::filesystem::exists(home.Path() / "setting"));
    ASSERT_TRUE(module.SaveSetting());
    auto bytes = ReadAll(home.Path() / "setting" / "FEMCam.dat");
    ASSERT_EQ(bytes.size(), 37u);
    // ExposureMs, then HardwareWidth's default 1024 (0x400) as 00 04 00 00.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0x00, 0x04, 0x00, 0x00}));
    // BinY -1 as four 0xFF bytes at offset 32, then FlipImage as one byte at 36, which is why the
    // file is 37 bytes.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.end()),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    // A successful save writes nothing to the log.
    EXPECT_TRUE(log.Rows().empty());
}

TEST_F(FunctionTest, MissingFileLogsTheNotFoundLineWithTheFullPathAndKeepsDefaults) {
    CFSample module(context);
    EXPECT_FALSE(module.LoadSetting());
    auto path = (home.Path() / "setting" / "FEMCam.dat").string();
    auto rows = log.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].channel, "Error");
    EXPECT_EQ(rows[0].text,
              " \" EM Camera \" setting file \" " + path + " \" isn't found. The default setting is used.");
    EXPECT_EQ(module.ExposureMs, 500);
    EXPECT_EQ(module.RegionRight, 1023);
}

TEST_F(FunctionTest, LoadReadsWholeFieldsOfShortFilesAndIgnoresTheTailOfLongOnes) {
    struct Case {
        size_t length;
        int32_t exposure, width, binY;
        uint8_t flip;
    };
    // Each case is a file length with the values expected after loading. With 3 bytes exposure
    // keeps its default 500, and with 4 it reads 7. At 6 the width is still partial and stays
    // 1024, while 8 reads width 8. At 36 BinY reads 9 at offset 32, 37 adds the flag at 36, and at
    // 64 the bytes past 37 are ignored.
    const Case cases[] = {
        {0, 500, 1024, 1, 0}, {3, 500, 1024, 1, 0}, {4, 7, 1024, 1, 0}, {6, 7, 1024, 1, 0},
        {8, 7, 8, 1, 0},      {36, 7, 8, 9, 0},     {37, 7, 8, 9, 1},   {64, 7, 8, 9, 1},
    };
    // 0xEE fills the bytes of the other fields and the tail beyond the record.
    std::vector<uint8_t> full(64, 0xEE);
    full[0] = 7, full[1] = full[2] = full[3] = 0;
    full[4] = 8, full[5] = full[6] = full[7] = 0;
    full[32] = 9, full[33] = full[34] = full[35] = 0;
    full[36] = 1;
    auto path = home.Path() / "setting" / "FEMCam.dat";
    for (const auto& c : cases) {
        WriteAll(path, std::vector<uint8_t>(full.begin(), full.begin() + c.length));
        // A fresh module for each case, so every load starts from the defaults.
        CFSample module(context);
        EXPECT_TRUE(module.LoadSetting()) << c.length;
        EXPECT_EQ(module.ExposureMs, c.exposure) << c.length;
        EXPECT_EQ(module.HardwareWidth, c.width) << c.length;
        EXPECT_EQ(module.BinY, c.binY) << c.length;
        EXPECT_EQ(module.FlipImage, c.flip) << c.length;
        // Even an empty file counts as loaded and is reported on the SettingChange channel.
        EXPECT_EQ(log.Rows().back().channel, "SettingChange");
        EXPECT_EQ(log.Rows().back().text, " \" EM Camera \" is loaded from " + path.string());
    }
}

TEST_F(FunctionTest, SaveThenLoadGivesTheSameSettings) {
    CFSample module(context);
    module.Init();
    module.RegionLeft = 12;
    module.FlipImage = 1;
    ASSERT_TRUE(module.SaveSetting());
    CFSample other(context);
    // other is not Init'd; loading alone brings back the saved values.
    ASSERT_TRUE(other.LoadSetting());
    EXPECT_EQ(other.RegionLeft, 12);
    EXPECT_EQ(other.FlipImage, 1);
}

TEST_F(FunctionTest, SaveIntoAnUnwritableFolderFailsQuietly) {
    // A directory at the file's path makes the write fail; SaveSetting returns false without
    // logging.
    std::filesystem::create_directories(home.Path() / "setting" / "FEMCam.dat");  // a folder in the way
    CFSample module(context);
    module.Init();
    EXPECT_FALSE(module.SaveSetting());
    EXPECT_TRUE(log.Rows().empty());
}

TEST_F(FunctionTest, ShowPropertiesStartsWithTheDisabledBasicGroup) {
    CFSample module(context);
    context.FunctionCombo.InsertString(0, "Global Setting");
    context.FunctionCombo.InsertString(1, "TV Camera");
    module.Init();
    // The "Old" group shows that ShowProperties replaces the pane's groups rather than adding to
    // them, since only two groups remain.
    context.PropertyGrid.AddGroup(ui::PropertyGroup::Plain("Old"));
    ASSERT_TRUE(module.ShowProperties());
    // Showing the module also selects it in the combo and makes it the current function.
    EXPECT_EQ(context.FunctionCombo.GetCurSel(), 2);
    EXPECT_EQ(context.CurrentFunction.load(), &module);
    auto groups = context.PropertyGrid.GetGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "Basic");
    EXPECT_FALSE(groups[0].valueList);
    ASSERT_EQ(groups[0].items.size(), 2u);
    EXPECT_EQ(groups[0].items[0].name, "ID");
    EXPECT_EQ(groups[0].items[0].description, "ID of the selected function");
    EXPECT_EQ(context.PropertyGrid.GetInt(0, 0), 2);
    EXPECT_EQ(groups[0].items[1].name, "Name");
    EXPECT_EQ(context.PropertyGrid.GetText(0, 1), "EM Camera");
    // Edit is refused for both items of the disabled Basic group.
    EXPECT_FALSE(context.PropertyGrid.Edit(0, 0, "5"));
    EXPECT_FALSE(context.PropertyGrid.Edit(0, 1, "x"));
    EXPECT_EQ(groups[1].name, "Hardware");
}

TEST_F(FunctionTest, ChangedSettingsAreShownAgainOnlyWhileThePaneShowsTheModule) {
    CFSample module(context);
    context.FunctionCombo.InsertString(0, "Global Setting");
    context.FunctionCombo.InsertString(1, "TV Camera");
    module.Init();
    // Binds the dispatcher to this thread, so RunPending runs the queued requests here.
    context.Dispatcher.BindToCurrentThread();
    int shown = 0;
    // The combo's selection handler re-shows the selected module and counts each call in shown.
    context.FunctionCombo.OnSelectionChange([&](int selection) {
        ++shown;
        context.FunctionTable[selection]->ShowProperties();
    });
    module.ShowProperties();
    // FinishRunLater only queues the re-show request.
    module.FinishRunLater();
    EXPECT_EQ(shown, 0);  // nothing happens before the user-interface thread runs
    context.Dispatcher.RunPending();
    EXPECT_EQ(shown, 1);
    module.FinishRunLater();
    context.CurrentFunction = nullptr;  // the pane moved on before the request was handled
    context.Dispatcher.RunPending();
    // The queued request does nothing once the module is no longer the current function.
    EXPECT_EQ(shown, 1);
}

TEST(ModuleIds, NamesAndSettingsFilesFollowTheClassNames) {
    // kModules is indexed by ID, and each settings file follows from the class name: CFEMCam gives
    // \setting\FEMCam.dat.
    for (int id = 0; id < kModuleCount; ++id) {
        const auto& m = kModules[id];
        EXPECT_EQ(m.id, id);
        std::string className = m.className;
        ASSERT_EQ(className.substr(0, 2), "CF");
        EXPECT_EQ(std::string(m.settingsFile), "\\setting\\F" + className.substr(2) + ".dat");
    }
    EXPECT_STREQ(kModules[ModuleDfSeries].name, "Defous Series");
    EXPECT_STREQ(kModules[ModuleCenterZ].name, "Defocus and Center Height");
    EXPECT_STREQ(kModules[ModuleGlobal].name, "Global Setting");
}

}  // namespace
