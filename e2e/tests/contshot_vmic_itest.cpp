#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/Sleep.h"
#include "support/VirtualRig.h"
#include "talmera4/core/FContShot.h"
#include "talmera4/core/FFindHole.h"
#include "talmera4/core/FLinkStage.h"
#include "testsupport/talmera4/ScriptedModule.h"

namespace {

// The continuous shot over the hole list with stand-ins for the modules it drives; the stage moves go to
// the virtual microscope.
class ContShotTest : public ::testing::Test {
protected:
    // Only these five ids get a scripted module. With SleepMs at 0 there is no pause after each
    // move, so runs end quickly; the stop test raises it again on purpose.
    ContShotTest() {
        for (ModuleId id : {ModuleEMCam, ModuleFlatField, ModuleShowImage, ModuleSaveImage, ModuleCenterZ}) {
            modules[id] = std::make_unique<ScriptedModule>(rig.context, id);
            modules[id]->Init();
        }
        link.Init();
        holes.Init();
        shot.Init();
        shot.SleepMs = 0;
    }
    ScriptedModule& Module(ModuleId id) { return *modules[id]; }
    // False either when Start refuses or when DoneEvent is not signalled within 60 s.
    bool Run() { return shot.Start() && shot.DoneEvent.Wait(60000); }
    std::vector<std::string> Results() const {
        std::vector<std::string> texts;
        for (const auto& row : rig.log.Rows()) {
            if (row.channel == "Result") texts.push_back(row.text);
        }
        return texts;
    }
    // The count covers every XY request since the rig was built, so it keeps growing across the
    // runs within one test.
    size_t StageMoves() {
        return rig.instrument.microscope().requests().temRequests(TEM_SET_STAGE_XY).size();
    }

    VirtualRig rig;
    // Indexed by ModuleId. Entries other than the five filled in the constructor stay empty, so
    // Module() must only be given one of those five ids.
    std::unique_ptr<ScriptedModule> modules[kModuleCount];
    CFLinkStage link{rig.context};
    CFFindHole holes{rig.context};
    CFContShot shot{rig.context};
};

TEST_F(ContShotTest, OneExposurePerGoodHoleAndAMoveBetweenThem) {
    // Five default positions are marked bad, and the expectations below count 95 exposures.
    holes.SetBadHoles(std::vector<HolePosition>(5));
    ASSERT_TRUE(Run());
    EXPECT_EQ(Module(ModuleEMCam).Runs, 95);
    EXPECT_EQ(Module(ModuleFlatField).Runs, 95);
    EXPECT_EQ(Module(ModuleShowImage).Runs, 95);
    EXPECT_EQ(Module(ModuleSaveImage).Runs, 95);
    EXPECT_EQ(Module(ModuleCenterZ).Runs, 95);
    // The first move goes nowhere: the first exposure is taken where the stage stands.
    EXPECT_EQ(StageMoves(), 1u + 94u);
    // Zero-based: the 95th and last hole is index 94, and NextHole points one past it.
    EXPECT_EQ(holes.CurrentHole, 94u);
    EXPECT_EQ(holes.NextHole, 95u);
    const auto results = Results();
    ASSERT_EQ(results.size(), 95u);
    EXPECT_EQ(results.front(), "Acquiring image: 1/95");
    EXPECT_EQ(results.back(), "Acquiring image: 95/95");
}

TEST_F(ContShotTest, DisplayEndsBeforeSaveAndSaveEndsBeforeTheMoveAndTheNextExposure) {
    constexpr int kHoles = 4;
    holes.SetHoles(SerpentineMesh(kHoles, 1));
    // One entry per start or end of a module run, tagged with the run number and with how many
    // stage moves the microscope had seen at that moment.
    struct Stamp {
        ModuleId module;
        bool end;
        int exposure;
        size_t moves;  // stage moves made when the stamp was taken
    };
    std::mutex mutex;
    std::vector<Stamp> stamps;
    for (ModuleId id : {ModuleEMCam, ModuleFlatField, ModuleShowImage, ModuleSaveImage, ModuleCenterZ}) {
        // The run number comes from the scripted module, and id is copied into the lambda so each
        // module stamps its own id.
        Module(id).Work = [&, id](int run) {
            auto stamp = [&](bool end) {
                const size_t moves = StageMoves();
                // Locked because the save and the centre-height run go on side by side, so two
                // modules can stamp at once.
                std::lock_guard lock(mutex);
                stamps.push_back({id, end, run, moves});
            };
            stamp(false);
            // Long enough for anything not waiting for this run to overtake it; the save outlasts the
            // centre-height run that goes on beside it.
            win::Sleep(id == ModuleSaveImage ? 100 : 10);
            stamp(true);
        };
    }
    ASSERT_TRUE(Run());
    // Returns the stamp's index. A missing stamp adds a failure and returns stamps.size(), so the
    // comparisons that follow still run but fail.
    auto at = [&](ModuleId id, bool end, int exposure) {
        for (size_t i = 0; i < stamps.size(); ++i) {
            if (stamps[i].module == id && stamps[i].end == end && stamps[i].exposure == exposure) return i;
        }
        ADD_FAILURE() << kModules[id].name << (end ? " end " : " start ") << exposure << " is missing";
        return stamps.size();
    };
    // Five modules, each stamping a start and an end, over 4 holes: 40 stamps.
    ASSERT_EQ(stamps.size(), 5u * 2u * kHoles);
    for (int k = 1; k <= kHoles; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(at(ModuleShowImage, true, k), at(ModuleSaveImage, false, k));
        const size_t saveEnd = at(ModuleSaveImage, true, k);
        // The first move goes nowhere and comes before the first exposure; the move to hole k + 1 follows it.
        EXPECT_EQ(stamps[saveEnd].moves, static_cast<size_t>(k));
        if (k < kHoles) {
            const size_t nextStart = at(ModuleEMCam, false, k + 1);
            EXPECT_LT(saveEnd, nextStart);
            // For example, at k = 1 the save ends after 1 move (the initial one), and exposure 2
            // starts after 2.
            EXPECT_EQ(stamps[nextStart].moves, static_cast<size_t>(k + 1));
        }
    }
}

TEST_F(ContShotTest, NoGoodHolesDoNothing) {
    // 100 or 120 bad holes leave nothing to shoot, and so does an empty list. Each run must still
    // start and finish, without runs, moves or log rows.
    for (size_t bad : {size_t{100}, size_t{120}}) {
        holes.SetBadHoles(std::vector<HolePosition>(bad));
        ASSERT_TRUE(Run());
    }
    holes.SetHoles({});
    holes.SetBadHoles({});
    ASSERT_TRUE(Run());
    EXPECT_EQ(Module(ModuleEMCam).Runs, 0);
    EXPECT_EQ(StageMoves(), 0u);
    EXPECT_TRUE(rig.log.Rows().empty());
}

TEST_F(ContShotTest, StopDuringTheThirdOfTenEndsAfterTheNextMove) {
    holes.SetHoles(SerpentineMesh(10, 1));
    // The stop flag is raised while the third exposure is being taken.
    Module(ModuleEMCam).Work = [this](int run) {
        if (run == 3) shot.IsStopIt = 1;
    };
    ASSERT_TRUE(Run());
    EXPECT_EQ(Module(ModuleEMCam).Runs, 3);
    EXPECT_EQ(holes.CurrentHole, 3u);
    // The initial move, two moves between the three exposures, and the move after the third
    // exposure: 4 moves, with CurrentHole left at 3.
    EXPECT_EQ(StageMoves(), 1u + 3u);
    EXPECT_EQ(Results().back(), "Continuous Shot is stopped by user at image 3/10");
    // The flag is cleared when the run ends, so the next Start is not stopped at once.
    EXPECT_EQ(shot.IsStopIt, 0);
}

TEST_F(ContShotTest, StopFromTheGridOrARequestCutsTheWaitBetweenHolesShort) {
    struct Case {
        const char* name;
        std::function<void()> stop;
    };
    // Two ways to stop: setting IsStopIt in the property grid and applying it, or RequestStop.
    const Case cases[] = {
        {"the grid's IsStopIt",
         [this] {
             ASSERT_TRUE(rig.context.PropertyGrid.SetValue(1, 2, true));
             shot.ApplyProperties();
         }},
        {"Stop or the program's close", [this] { shot.RequestStop(); }},
    };
    holes.SetHoles(SerpentineMesh(10, 1));
    // Far longer than the bound of the wait below: only a wait cut short ends the run within it.
    shot.SleepMs = 120000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = Module(ModuleEMCam).Runs;
        shot.ShowProperties();
        // Runs accumulate across the cases, so the stop fires during the first exposure of this
        // case's run.
        Module(ModuleEMCam).Work = [&c, before](int run) {
            if (run == before + 1) c.stop();
        };
        ASSERT_TRUE(shot.Start());
        // The 30 s bound is far below SleepMs, so finishing in time shows the wait was cut short.
        ASSERT_TRUE(shot.DoneEvent.Wait(30000)) << "the wait after the move was not cut short";
        EXPECT_EQ(Module(ModuleEMCam).Runs, before + 1);
        EXPECT_EQ(Results().back(), "Continuous Shot is stopped by user at image 1/10");
        EXPECT_EQ(shot.IsStopIt, 0);
    }
}

TEST_F(ContShotTest, CenterZOffNeverStartsTheCentreHeightModule) {
    holes.SetHoles(SerpentineMesh(3, 1));
    shot.CenterZ = 0;
    ASSERT_TRUE(Run());
    EXPECT_EQ(Module(ModuleEMCam).Runs, 3);
    EXPECT_EQ(Module(ModuleCenterZ).Runs, 0);
}

// Each case refuses one module's start, and the run's last log row must be an Error naming that
// module.
TEST_F(ContShotTest, ARefusedStartEndsTheRunWithAnError) {
    holes.SetHoles(SerpentineMesh(3, 1));
    for (ModuleId id : {ModuleEMCam, ModuleSaveImage}) {
        Module(id).Refuse = true;
        ASSERT_TRUE(Run());
        Module(id).Refuse = false;
        const auto rows = rig.log.Rows();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().channel, "Error");
        EXPECT_NE(rows.back().text.find(kModules[id].name), std::string::npos) << rows.back().text;
    }
    // The refused camera start counts no run. With the save refused, the run stops after the first
    // exposure and its display.
    EXPECT_EQ(Module(ModuleEMCam).Runs, 1);
    EXPECT_EQ(Module(ModuleShowImage).Runs, 1);
}

TEST_F(ContShotTest, SettingsRecordIsFiveBytes) {
    shot.CenterZ = 0;
    // Every byte of this value differs, so a reload that matches it shows SleepMs came back whole.
    shot.SleepMs = 0x01020304;
    ASSERT_TRUE(shot.SaveSetting());
    EXPECT_EQ(std::filesystem::file_size(rig.home.Path() / "setting" / "FContShot.dat"), 5u);
    CFContShot loaded(rig.context);
    ASSERT_TRUE(loaded.LoadSetting());
    EXPECT_EQ(loaded.CenterZ, 0);
    EXPECT_EQ(loaded.SleepMs, 0x01020304);
}

}  // namespace
