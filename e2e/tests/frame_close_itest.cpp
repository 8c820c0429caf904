// The main frame's close while work uses the instruments: a Gain&Dark calibration unblanks the beam before
// the requests are cut, an exposure in progress is taken and saved, and a beam a program left blanked is said
// and unblanked at the next start.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/win/ProgramFolder.h"
#include "support/FrameRig.h"
#include "talmera4/console/RibbonLayout.h"

namespace {

const std::filesystem::path kBlankedMarker = "setting/BeamBlanked.txt";

class FrameClose : public FrameRig {
protected:
    FrameClose() {
        std::lock_guard lock(frame->EMCam.SettingsLock);
        frame->EMCam.ExposureMs = 200;  // long enough for the close to come before the next step
    }
    bool HasRow(const COutputList& list, const std::string& text) const {
        for (const std::string& row : Rows(list))
            if (row == text) return true;
        return false;
    }
    size_t CountRows(const COutputList& list, const std::string& prefix) const {
        size_t count = 0;
        for (const std::string& row : Rows(list)) count += row.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    std::vector<int> BlankFlags() {
        std::vector<int> flags;
        for (const TemMessage& m : TemRequests())
            if (m.command == TEM_BLANK_BEAM) flags.push_back(m.flag);
        return flags;
    }
};

// The close comes at each point of the calibration, as the Result row named shows.
class FrameCloseDuringCalibration : public FrameClose, public testing::WithParamInterface<const char*> {};

TEST_P(FrameCloseDuringCalibration, LetsItUnblankTheBeamAndChangesNoReference) {
    {
        std::lock_guard lock(frame->FlatField.SettingsLock);
        frame->FlatField.NDark = 1;
        frame->FlatField.NBright = 3;
    }
    const int errors = frame->Output.Error.Model.GetCount();
    Press(ID_RIBCAL_DARKGAIN);
    ASSERT_TRUE(ServeUntil([&] { return HasRow(frame->Output.Result, GetParam()); }));
    EXPECT_TRUE(frame->OnClose());
    const std::vector<int> flags = BlankFlags();
    ASSERT_FALSE(flags.empty());
    EXPECT_EQ(flags.back(), 0) << "the beam is open again";
    EXPECT_FALSE(std::filesystem::exists(home.Path() / kBlankedMarker));
    EXPECT_EQ(Rows(frame->Output.Error, errors), std::vector<std::string>{});
    EXPECT_TRUE(HasRow(frame->Output.Result, "Calibration is stopped; the references are not changed."));
    EXPECT_EQ(CountRows(frame->Output.Result, "Talmera4 closes:"), 0u) << "nothing needed a cut";
    EXPECT_FALSE(std::filesystem::exists(home.Path() / "FlatField" / "GainRef.mrc"));
}

INSTANTIATE_TEST_SUITE_P(Points, FrameCloseDuringCalibration,
                         testing::Values("Start to calibrate Dark and Gain.", "# 0:", "Bright Image", "# 0"));

// A procedure's exposure under way when the close comes is taken, shown and saved as every other; no request
// is cut and no line speaks of a server's failure.
TEST_F(FrameClose, DuringAProceduresExposureSavesTheExposure) {
    {
        std::filesystem::create_directories(home.Path() / "setting");
        std::ofstream(home.Path() / "setting" / "Procedure.ini", std::ios::binary)
            << "[START] \"Grid\"\nE 0002 1 1\nE 0004 1 1\nE 0005 1 1\nE 1006 0 1\n[END]\n";
        std::lock_guard lock(frame->EMCam.SettingsLock);
        frame->EMCam.ExposureMs = 300;
    }
    ASSERT_TRUE(frame->Automation.LoadProcedures());
    SetLowDoseMode(3);
    const int errors = frame->Output.Error.Model.GetCount();
    Press(ID_RIBFUNC_AUTORUN);
    ASSERT_TRUE(ServeUntil([&] { return frame->EMCam.IsRunning != 0; }));
    EXPECT_TRUE(frame->OnClose());
    const size_t exposures = CountRows(frame->Output.Result, "Acquire (");
    ASSERT_GE(exposures, 1u);
    EXPECT_EQ(CountRows(frame->Output.Result, "Save image to "), exposures);
    for (size_t i = 0; i < exposures; ++i) {
        int32_t nx = 0, ny = 0;
        EXPECT_EQ(Saved(static_cast<int>(i), &nx, &ny).size(), size_t{1024} * 1024) << i;
    }
    EXPECT_EQ(Rows(frame->Output.Error, errors), std::vector<std::string>{});
    EXPECT_TRUE(HasRow(frame->Output.Result, "Procedure has finished."));
    EXPECT_EQ(CountRows(frame->Output.Result, "Talmera4 closes:"), 0u)
        << testing::PrintToString(Rows(frame->Output.Result));
}

// A program that ended with the beam blanked by a calibration (its unblank cut): the next start says so
// before anything else runs, and unblanks.
TEST_F(FrameClose, TheNextStartUnblanksABeamLeftBlanked) {
    std::filesystem::create_directories((home.Path() / kBlankedMarker).parent_path());
    std::ofstream(home.Path() / kBlankedMarker) << "blanked\n";
    CMainFrame next(app, false, PortsOf(instrument));
    next.OnCreate();
    EXPECT_TRUE(HasRow(next.Output.Error,
                       "The beam was left blanked by a Gain&Dark calibration when Talmera4 last ended. It is "
                       "unblanked now."));
    EXPECT_EQ(BlankFlags(), std::vector<int>{0});
    EXPECT_FALSE(std::filesystem::exists(home.Path() / kBlankedMarker));
    EXPECT_TRUE(next.OnClose());
}

}  // namespace
