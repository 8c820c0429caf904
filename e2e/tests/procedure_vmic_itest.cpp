// An automation procedure against the virtual microscope: the live view started and stopped by steps, the
// defocus set, and the low-dose mode walked from Search through Focus and Exposure back to Search, one step
// list per mode; and a mode query the TEM server fails.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/win/ProgramFolder.h"
#include "support/VirtualRig.h"
#include "talmera4/console/Automation.h"
#include "talmera4/console/RibbonLayout.h"
#include "talmera4/core/FTVCam.h"
#include "testsupport/WaitUntil.h"

namespace {

class ProcedureOnTheMicroscope : public ::testing::Test {
protected:
    ProcedureOnTheMicroscope() {
        tv.Init();
        LoadRibbon(ribbon);
        automation.Create(ribbon);
    }
    void Run(const std::string& procedureFile) {
        const auto path = win::ProgramPath("\\setting\\Procedure.ini");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << procedureFile;
        ASSERT_TRUE(automation.LoadProcedures());
        automation.Pane.Combo.SelectByUser(0);
        ribbon.Press(ID_RIBFUNC_AUTORUN);
        ASSERT_TRUE(WaitUntil([this] { return Finished(); }));
    }
    // The procedure ended: it finished, or a failure stopped it.
    bool Finished() const {
        const auto rows = rig.log.Rows();
        return !rows.empty() && (rows.back().text == "Procedure has finished." ||
                                 rows.back().text.rfind("\"Walk\" has stopped after a failure: ", 0) == 0);
    }

    VirtualRig rig;
    CFTVCam tv{rig.context};
    ui::Ribbon ribbon;
    CAutomation automation{rig.context};
};

TEST_F(ProcedureOnTheMicroscope, WalksTheLowDoseModesWithTheirStepLists) {
    Run("[START] \"Walk\"\r\n"
        "S 0001 0 1\r\nS 1001 0 1 200\r\nS 1004 0 1\r\nS 1003 0 1 1\r\n"
        "F 1005 0 1 2500\r\nF 1003 0 1 3\r\n"
        "E 1007 0 1 10\r\nE 1003 0 1 0\r\nE 1002 0 1\r\n[END]\r\n");
    // The live view was started by its step and ended by the Stop TV step.
    EXPECT_TRUE(tv.DoneEvent.Wait(30000));
    EXPECT_EQ(tv.IsRunning, 0);
    std::vector<int32_t> modesSet;
    for (const auto& request : rig.instrument.microscope().requests().temRequests(TEM_SET_LOW_DOSE_MODE)) {
        modesSet.push_back(request.mode);
    }
    EXPECT_EQ(modesSet, (std::vector<int32_t>{1, 3, 0}));
    const vmic::Snapshot state = rig.instrument.microscope().snapshot();
    EXPECT_EQ(state.lowDoseMode, 0);
    EXPECT_DOUBLE_EQ(state.defocus, -2500e-9);
    EXPECT_NEAR(state.tiltDeg, 10.0, 1e-9);
    for (const auto& row : rig.log.Rows()) EXPECT_NE(row.channel, "Error") << row.text;
}

TEST_F(ProcedureOnTheMicroscope, AFailedModeQueryStopsTheProcedureAsAFailure) {
    rig.instrument.microscope().faults().failCommand(TEM_GET_LOW_DOSE_MODE);
    Run("[START] \"Walk\"\r\nS 1003 0 1 1\r\n[END]\r\n");
    const auto rows = rig.log.Rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[rows.size() - 2].text, "TEM Server returns an error. The automation is stoped.");
    EXPECT_EQ(rows.back().text,
              "\"Walk\" has stopped after a failure: the TEM server did not answer the low-dose-mode query.");
    EXPECT_TRUE(rig.instrument.microscope().requests().temRequests(TEM_SET_LOW_DOSE_MODE).empty());
}

}  // namespace
