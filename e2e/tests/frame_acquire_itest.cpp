// The acquire sequencer of the main frame on the virtual microscope: with and without flat-field correction,
// after a dark and gain calibration, a save while a new acquisition changes the image's size, and closing
// while work runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/ProgramFolder.h"
#include "support/FrameRig.h"
#include "talmera4/console/RibbonLayout.h"

namespace {

constexpr int kSide = 1024;  // the EM camera's default read area
constexpr size_t kPixels = size_t{kSide} * kSide;

// The camera server renders each command once, so acquisitions with the same settings give the same image.
class FrameSameImage : public FrameRig {
protected:
    FrameSameImage() : FrameRig(SameImages()) {}
    static vmic::CameraServerOptions SameImages() {
        vmic::CameraServerOptions options;
        options.reuseEmImages = true;
        return options;
    }
};

TEST_F(FrameSameImage, AcquireWithFlatFieldSavesTheCorrectionOfWhatAcquireWithoutItSaves) {
    std::vector<float> dark(kPixels), gain(kPixels);
    for (size_t k = 0; k < kPixels; ++k) {
        dark[k] = 3.0f + static_cast<float>(k % 7);
        gain[k] = 0.5f + static_cast<float>(k % 5) * 0.25f;
    }
    const int errors = frame->Output.Error.Model.GetCount();
    {
        std::lock_guard lock(frame->FlatField.SettingsLock);
        frame->FlatField.DarkRef = dark;
        frame->FlatField.GainRef = gain;
        frame->FlatField.DarkNx = frame->FlatField.DarkNy = kSide;
        frame->FlatField.GainNx = frame->FlatField.GainNy = kSide;
    }
    Press(ID_RIBCHECK_FUNC_FLATF);  // unticked
    EXPECT_FALSE(frame->Ribbon.FindById(ID_RIBCHECK_FUNC_FLATF)->checked);
    Press(ID_RIBFUNC_EMCAM);
    WaitIdle();
    Press(ID_RIBFUNC_SAVE);
    WaitIdle();
    Press(ID_RIBCHECK_FUNC_FLATF);  // ticked again
    EXPECT_TRUE(frame->Ribbon.FindById(ID_RIBCHECK_FUNC_FLATF)->checked);
    Press(ID_RIBFUNC_EMCAM);
    WaitIdle();
    Press(ID_RIBFUNC_SAVE);
    WaitIdle();

    int32_t nx = 0, ny = 0;
    const std::vector<float> raw = Saved(0, &nx, &ny);
    ASSERT_EQ(nx, kSide);
    ASSERT_EQ(ny, kSide);
    const std::vector<float> corrected = Saved(1, &nx, &ny);
    ASSERT_EQ(corrected.size(), kPixels);
    size_t changed = 0;
    for (size_t k = 0; k < kPixels; ++k) {
        const auto expected = static_cast<float>((static_cast<long double>(raw[k]) - dark[k]) * gain[k]);
        ASSERT_EQ(corrected[k], expected) << k;
        changed += corrected[k] != raw[k];
    }
    EXPECT_GT(changed, kPixels / 2);
    EXPECT_EQ(Rows(frame->Output.Error, errors), std::vector<std::string>{});
}

TEST_F(FrameSameImage, SaveDuringAnAcquireThatChangesTheBinningWritesTheWholeEarlierImage) {
    Press(ID_RIBCHECK_FUNC_FLATF);  // no references here
    Press(ID_RIBFUNC_EMCAM);
    WaitIdle();
    const std::vector<float> first = CurrentImage();
    ASSERT_EQ(first.size(), kPixels);
    {
        std::lock_guard lock(frame->EMCam.SettingsLock);
        frame->EMCam.BinX = frame->EMCam.BinY = 2;
    }
    const int errors = frame->Output.Error.Model.GetCount();
    Press(ID_RIBFUNC_SAVE);
    Press(ID_RIBFUNC_EMCAM);
    Press(ID_RIBFUNC_SAVE);   // refused while the sequencer runs
    Press(ID_RIBFUNC_EMCAM);  // refused as well
    WaitIdle();

    EXPECT_EQ(Rows(frame->Output.Error, errors),
              (std::vector<std::string>{"EM camera is acquiring image. Please save the image later.",
                                        "Another EMCamera is running. Fialed to a new EMCamera thread."}));
    int32_t nx = 0, ny = 0;
    EXPECT_EQ(Saved(0, &nx, &ny), first);
    EXPECT_EQ(nx, kSide);
    EXPECT_FALSE(std::filesystem::exists(frame->SaveImage.ImagePath(firstFilm + 1)));
    EXPECT_EQ(CurrentImage().size(), kPixels / 4);
}

// The interquartile range of the pixels of a centred square of the image over their median: the spread of
// the many, which a few pixels of nearly no gain do not change.
double RelativeSpread(std::vector<float> image) {
    std::vector<float> square;
    for (int y = kSide / 4; y < 3 * kSide / 4; ++y) {
        for (int x = kSide / 4; x < 3 * kSide / 4; ++x) square.push_back(image[size_t(y) * kSide + x]);
    }
    std::sort(square.begin(), square.end());
    const size_t n = square.size();
    return (square[3 * n / 4] - square[n / 4]) / std::abs(square[n / 2]);
}

// A camera whose pixels differ in gain far beyond the counting noise, so the references show.
class FrameUnevenGain : public FrameRig {
protected:
    FrameUnevenGain() : FrameRig({}, UnevenGain()) {}
    static vmic::Config UnevenGain() {
        vmic::Config config;
        config.gainVariation = 0.2;
        return config;
    }
};

TEST_F(FrameUnevenGain, GainAndDarkThenAcquireFlattensTheEmptyArea) {
    const vmic::Config& config = instrument.microscope().config();
    instrument.microscope().handle(vmic::TemRequest(TEM_SET_STAGE_XY, config.emptyAreaX, config.emptyAreaY));
    {
        std::lock_guard lock(frame->FlatField.SettingsLock);
        frame->FlatField.NDark = 1;
        frame->FlatField.NBright = 2;
    }
    {
        // Many counts a pixel, so the counting noise stays well below the gain pattern.
        std::lock_guard lock(frame->EMCam.SettingsLock);
        frame->EMCam.ExposureMs *= 20;
    }
    Press(ID_RIBCHECK_FUNC_FLATF);  // unticked: the raw image first
    Press(ID_RIBFUNC_EMCAM);
    WaitIdle();
    const std::vector<float> raw = CurrentImage();
    const int errors = frame->Output.Error.Model.GetCount();
    Press(ID_RIBCAL_DARKGAIN);
    WaitIdle();
    EXPECT_EQ(Rows(frame->Output.Error, errors), std::vector<std::string>{});
    ASSERT_EQ(frame->FlatField.GainNx, kSide);
    Press(ID_RIBCHECK_FUNC_FLATF);
    Press(ID_RIBFUNC_EMCAM);
    WaitIdle();
    const std::vector<float> corrected = CurrentImage();
    ASSERT_EQ(raw.size(), kPixels);
    ASSERT_EQ(corrected.size(), kPixels);
    EXPECT_LT(RelativeSpread(corrected), RelativeSpread(raw) / 2)
        << RelativeSpread(raw) << " " << RelativeSpread(corrected);
}

// Rows of the list from index from on that start with text.
size_t RowsStartingWith(const std::vector<std::string>& rows, const std::string& text) {
    return static_cast<size_t>(std::count_if(
        rows.begin(), rows.end(), [&](const std::string& row) { return row.rfind(text, 0) == 0; }));
}

TEST_F(FrameRig, DefocusOfTheLiveViewAndOfTheAcquiredImageRunToTheirEndAndFreeTheirFlags) {
    SetLowDoseMode(1);
    SetMicroscope(TEM_SET_DEFOCUS, -7000e-10);
    {
        std::lock_guard lock(frame->EMCam.SettingsLock);
        frame->EMCam.RegionRight = frame->EMCam.RegionBottom = 4095;
        frame->EMCam.BinX = frame->EMCam.BinY = 2;
    }
    const int results = frame->Output.Result.Model.GetCount();
    const int errors = frame->Output.Error.Model.GetCount();
    Press(ID_RIBFUNC_TVCAM);
    Press(ID_RIBFUNC_CTFFIND);
    EXPECT_TRUE(frame->CTFFind.IsRunning);  // claimed by the command itself
    WaitIdle();
    EXPECT_FALSE(frame->CTFFind.IsRunning);
    Press(ID_RIBFUNC_TVCAM);
    Press(ID_RIBCHECK_FUNC_FLATF);  // no references here
    ASSERT_TRUE(ServeUntil([this] { return frame->TVCam.LiveViewEnded(); }));
    Press(ID_RIBFUNC_EMCAM);
    WaitIdle();
    Press(ID_RIBFUNC_EMCAMDEFOCUS);
    EXPECT_TRUE(frame->ImageDefocusRunning);
    WaitIdle();
    EXPECT_FALSE(frame->ImageDefocusRunning);
    const std::vector<std::string> rows = Rows(frame->Output.Result, results);
    EXPECT_EQ(RowsStartingWith(rows, "Defocus is "), 1u);
    EXPECT_EQ(RowsStartingWith(rows, "Defocus of the acquired image is "), 1u);
    EXPECT_EQ(Rows(frame->Output.Error, errors), std::vector<std::string>{});
}

// Preview pressed at once after Acquire, before the sequencer's EM camera has started, would take the camera
// from it: refused like any other start while the acquisition runs.
TEST_F(FrameRig, PreviewRightAfterAcquireIsRefusedAndTheImageIsTaken) {
    Press(ID_RIBCHECK_FUNC_FLATF);  // unticked: no references here
    const int errors = frame->Output.Error.Model.GetCount();
    Press(ID_RIBFUNC_EMCAM);
    Press(ID_RIBFUNC_TVCAM);
    WaitIdle();
    EXPECT_EQ(Rows(frame->Output.Error, errors),
              std::vector<std::string>{"EMCamera is running. Fialed to start TVCamera."});
    EXPECT_FALSE(frame->TVCam.IsRunning);
    EXPECT_EQ(CurrentImage().size(), kPixels);
}

// A module that refuses inside the sequencer says so: the acquisition never vanishes without a line.
TEST_F(FrameRig, AStartRefusedInsideTheSequencerIsLogged) {
    const int errors = frame->Output.Error.Model.GetCount();
    frame->TVCam.IsRunning = 1;  // the running flag alone: the EM camera refuses
    frame->SequencerRunning = true;
    AcquireThread(frame.get());
    frame->TVCam.IsRunning = 0;
    EXPECT_FALSE(frame->SequencerRunning);
    EXPECT_EQ(
        Rows(frame->Output.Error, errors),
        std::vector<std::string>{" \" Acquire \" couldn't start \" EM Camera \"; \" Acquire \" is ended."});
}

// Acquire between two exposures of the references would end the calibration and give a dark image.
TEST_F(FrameRig, AcquireIsRefusedWhileGainAndDarkRuns) {
    {
        std::lock_guard lock(frame->FlatField.SettingsLock);
        frame->FlatField.NDark = 1;
        frame->FlatField.NBright = 1;
    }
    const int errors = frame->Output.Error.Model.GetCount();
    Press(ID_RIBCAL_DARKGAIN);
    Press(ID_RIBFUNC_EMCAM);
    WaitIdle();
    EXPECT_EQ(Rows(frame->Output.Error, errors),
              std::vector<std::string>{"Gain&Dark acquisition is running. Failed to start EMCamera."});
    EXPECT_EQ(frame->FlatField.GainNx, kSide);  // the calibration ran to its end
}

// "wait idle" with a procedure paused between its steps returns: nothing runs until the operator resumes.
TEST_F(FrameRig, AProcedurePausedBetweenItsStepsIsIdle) {
    const auto path = win::ProgramPath("\\setting\\Procedure.ini");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "[START] \"Wait\"\nS 1001 0 1 1\n[END]\n";
    ASSERT_TRUE(frame->Automation.LoadProcedures());
    frame->Automation.Pane.Combo.SelectByUser(0);
    Press(ID_RIBFUNC_AUTORUN);
    EXPECT_FALSE(frame->IsIdle());
    Press(ID_RIBFUNC_AUTORUNPAUSE);
    EXPECT_TRUE(ServeUntil([this] { return frame->IsIdle(); }));
    EXPECT_NE(frame->Automation.FirstAlive(), nullptr);  // still there, waiting for Resume
    Press(ID_RIBFUNC_AUTORUNPAUSE);
    EXPECT_FALSE(frame->IsIdle());
    Press(ID_RIBFUNC_AUTORUNSTOP);
    WaitIdle();
    EXPECT_EQ(frame->Automation.FirstAlive(), nullptr);
}

// Closing while work runs: the close returns once everything has ended, and the settings are written.
TEST_F(FrameRig, ClosingWhileTheLiveViewRunsEndsItsThreads) {
    Press(ID_RIBFUNC_TVCAM);
    ASSERT_TRUE(frame->TVCam.IsRunning);
    EXPECT_TRUE(frame->IsIdle());  // the live view does not count
    EXPECT_TRUE(frame->OnClose());
    EXPECT_TRUE(frame->TVCam.LiveViewEnded());
    EXPECT_FALSE(frame->OnClose());  // once only
    frame.reset();
    for (const ModuleInfo& module : kModules) {
        EXPECT_TRUE(std::filesystem::exists(win::ProgramPath(module.settingsFile))) << module.name;
    }
}

TEST_F(FrameRig, ClosingWhileAcquireRunsWaitsForTheSequencer) {
    Press(ID_RIBFUNC_EMCAM);
    EXPECT_FALSE(frame->IsIdle());
    EXPECT_TRUE(frame->OnClose());
    EXPECT_FALSE(frame->SequencerRunning);
    EXPECT_TRUE(frame->IsIdle());
    EXPECT_EQ(CurrentImage().size(), kPixels);  // the acquisition ran to its end
}

TEST_F(FrameRig, ClosingWhileAModuleWorkerIsBusyWaitsForIt) {
    instrument.microscope().faults().delayReplies(std::chrono::milliseconds(50));
    Press(ID_RIBFUNC_BACKLASH);
    ASSERT_TRUE(frame->Backlash.IsRunning);
    EXPECT_TRUE(frame->OnClose());
    EXPECT_FALSE(frame->Backlash.IsRunning);
    EXPECT_TRUE(frame->Backlash.WaitForWorker(0));
    frame.reset();
    EXPECT_TRUE(std::filesystem::exists(win::ProgramPath(kModules[ModuleBacklash].settingsFile)));
}

}  // namespace
