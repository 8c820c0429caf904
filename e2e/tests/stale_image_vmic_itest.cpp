// A procedure stopped during its EM exposure and started again while that exposure still runs: the refused
// EM step says so, the save step does not write the image saved before a second time, and the exposure that
// was taken meanwhile is saved by the next run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/win/ProgramFolder.h"
#include "support/VirtualRig.h"
#include "talmera4/console/Automation.h"
#include "talmera4/console/RibbonLayout.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FSaveImage.h"
#include "testsupport/SyntheticImage.h"
#include "testsupport/WaitUntil.h"

namespace {

class StaleImageOnTheMicroscope : public ::testing::Test {
protected:
    StaleImageOnTheMicroscope() {
        em.Init();
        save.Init();
        em.RegionRight = em.RegionBottom = 255;
        save.Enable = 0;
        save.Format = CFSaveImage::FormatFloat;
        std::strcpy(save.Folder, rig.home.Path().c_str());
        TemMessage exposure;
        exposure.command = TEM_SET_LOW_DOSE_MODE;
        exposure.mode = 3;
        rig.instrument.microscope().handle(exposure);
        LoadRibbon(ribbon);
        automation.Create(ribbon);
        const auto path = win::ProgramPath("\\setting\\Procedure.ini");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            << "[START] \"Shot\"\r\nE 0002 1 1\r\nE 0005 1 1\r\nE 1002 0 1\r\n"
               "[END]\r\n";
        EXPECT_TRUE(automation.LoadProcedures());
        automation.Pane.Combo.SelectByUser(0);
    }
    ~StaleImageOnTheMicroscope() override { rig.instrument.camera().faults().stallEmReplies(false); }

    int Finished() const { return Count("Result", "Procedure has finished."); }
    // The procedure's thread has ended, so that Go may start it again.
    bool Ended() {
        return WaitUntil([&] { return automation.FirstAlive() == nullptr; });
    }
    int Count(const std::string& channel, const std::string& text) const {
        int count = 0;
        for (const auto& row : rig.log.Rows()) count += row.channel == channel && row.text == text;
        return count;
    }
    void Go() { ribbon.Press(ID_RIBFUNC_AUTORUN); }
    bool GoToTheEnd() {
        const int before = Finished();
        Go();
        return WaitUntil([&] { return Finished() > before; }) && Ended();
    }
    std::vector<float> Saved(int number) const {
        std::vector<float> pixels;
        int32_t nx = 0, ny = 0;
        EXPECT_TRUE(ReadMrc(save.ImagePath(number), &nx, &ny, &pixels)) << number;
        return pixels;
    }
    size_t SavedFiles() const {
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(rig.home.Path()))
            files += entry.path().extension() == ".mrc";
        return files;
    }

    VirtualRig rig;
    CFEMCam em{rig.context};
    CFSaveImage save{rig.context};
    ui::Ribbon ribbon;
    CAutomation automation{rig.context};
};

TEST_F(StaleImageOnTheMicroscope, AGoDuringTheOldExposureSavesNothingTwiceAndTheNextRunSavesTheNewImage) {
    ASSERT_TRUE(GoToTheEnd());
    ASSERT_EQ(SavedFiles(), 1u);
    const std::vector<float> first = Saved(1);

    // Stop while the exposure of the next run is held at the camera, then Go again while it still runs.
    rig.instrument.camera().faults().stallEmReplies(true);
    const int before = Finished();
    Go();
    ASSERT_TRUE(WaitUntil([&] { return em.IsRunning != 0; }));
    ribbon.Press(ID_RIBFUNC_AUTORUNSTOP);
    ASSERT_TRUE(WaitUntil([&] { return Finished() > before; }) && Ended());
    ASSERT_TRUE(GoToTheEnd());
    EXPECT_EQ(Count("Error", "\"EM Camera\" is still running. The step is skipped."), 1);
    EXPECT_EQ(Count("Error",
                    "Save Image: the current image (acquisition 1) was saved before. It is not saved again."),
              1);
    EXPECT_EQ(SavedFiles(), 1u);
    EXPECT_EQ(save.FilmNumber, 2);

    // The held exposure ends; the next run takes and saves a new image of its own.
    rig.instrument.camera().faults().stallEmReplies(false);
    ASSERT_TRUE(em.DoneEvent.Wait(60000));
    ASSERT_TRUE(GoToTheEnd());
    EXPECT_EQ(SavedFiles(), 2u);
    const std::vector<float> second = Saved(2);
    EXPECT_EQ(second.size(), first.size());
    EXPECT_NE(second, first);
    EXPECT_EQ(Count("Result", "Save image to " + save.ImagePath(2)), 1);
}

}  // namespace
