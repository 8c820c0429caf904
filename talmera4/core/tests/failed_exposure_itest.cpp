// An EM request that fails, or that the camera server answers with zeros, gives no image: the EM camera
// module says so, and the flat field, display and save each say why they do nothing; no file is written and
// no notice sent, and the next good image is handled as usual.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/ServerAddresses.h"
#include "talmera4/core/CameraClient.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FFlatField.h"
#include "talmera4/core/FSaveImage.h"
#include "talmera4/core/FShowImage.h"
#include "testsupport/InstrumentFakes.h"
#include "testsupport/NoticeReceiver.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

using instrument_fakes::ScriptedEmCamera;

// Each image is 4 x 4, so 16 pixels, and the flat-field references below are sized to match so
// that a good image is corrected.
constexpr int kSide = 4;
constexpr size_t kPixels = kSide * kSide;

// Each case runs once with each reply kind from the instantiation at the end, "no answer" and "all
// zeros".
class FailedExposureTest : public ::testing::TestWithParam<const char*> {
protected:
    // The log and camera client go into the shared context before any Init. The region 0..3 gives
    // the 4 x 4 acquire seen in the "Acquire (4 * 4)" line. The references are filled by hand with
    // matching sizes, so only the image itself can stop the correction.
    FailedExposureTest() : em(context), flatField(context), show(context), save(context) {
        CameraIP.Set("127.0.0.1");
        context.Log = &log;
        context.Camera = &camera;
        for (CFunction* module : std::initializer_list<CFunction*>{&em, &flatField, &show, &save})
            module->Init();
        em.RegionRight = em.RegionBottom = kSide - 1;
        flatField.DarkRef.assign(kPixels, 1.0f);
        flatField.GainRef.assign(kPixels, 2.0f);
        flatField.DarkNx = flatField.DarkNy = flatField.GainNx = flatField.GainNy = kSide;
        context.FlatFieldChecked = 1;
        save.Format = CFSaveImage::FormatFloat;
        // Saved files go to the temporary home and notices to the local receiver, so both can be
        // checked after each run.
        save.ServerPort = receiver.port();
        std::strcpy(save.Folder, home.Path().c_str());
    }
    // An ASSERT here leaves only this helper, not the test. The wait is bounded at 60000 ms so a
    // module that never finishes fails instead of hanging.
    static void Run(CFunction& module) {
        ASSERT_TRUE(module.Start());
        ASSERT_TRUE(module.DoneEvent.Wait(60000));
    }
    // The acquire sequence and the save, as a procedure runs them; the EM camera's outcome.
    std::optional<EmOutcome> RunAll(const ScriptedEmCamera& server) {
        // The client is pointed at the scripted server on every run, and each run takes the
        // server's next scripted reply.
        camera.EmPort = server.port();
        const std::optional<EmOutcome> outcome = em.RunAndWait();
        // Each module runs to completion before the next starts, so each sees the image the
        // previous one left.
        for (CFunction* module : std::initializer_list<CFunction*>{&flatField, &show, &save}) Run(*module);
        return outcome;
    }
    bool Logged(const std::string& channel, const std::string& text) const {
        for (const auto& row : log.Rows())
            if (row.channel == channel && row.text == text) return true;
        return false;
    }
    // The expected file name carries a four-digit number, e.g. 1 gives image_0001.mrc in the
    // temporary home.
    std::string Saved(int number) const {
        char name[32];
        std::snprintf(name, sizeof name, "image_%04d.mrc", number);
        return (home.Path() / name).string();
    }

    TemporaryHome home;
    RecordingLog log;
    ModuleContext context;
    CCameraClient camera;
    NoticeReceiver receiver;
    CFEMCam em;
    CFFlatField flatField;
    CFShowImage show;
    CFSaveImage save;
};

TEST_P(FailedExposureTest, IsNeitherCorrectedShownSavedNorAnnounced) {
    const std::string reply = GetParam();
    const std::vector<float> good(kPixels, 7.0f);
    // An empty reply stands for no answer. Full-size zeros stand for the all-zero answer.
    const std::vector<float> failed =
        reply == "no answer" ? std::vector<float>{} : std::vector<float>(kPixels);
    // The replies are good, failed, good, served in that order over the three RunAll calls.
    ScriptedEmCamera server({good, failed, good});

    // The first good run saves file 1, and its notice is checked at the end.
    ASSERT_EQ(RunAll(server), EmOutcome::Acquired);
    ASSERT_TRUE(std::filesystem::exists(Saved(1)));

    // The spectrum window is filled with 77 so that any display of the failed image would show as
    // a changed pixel.
    context.SpectrumWindow.Fill(77);
    // Only rows added from this point on belong to the failed run.
    const size_t rowsBefore = log.Rows().size();
    EXPECT_EQ(RunAll(server), reply == "no answer" ? EmOutcome::NoReply : EmOutcome::AllZero);
    EXPECT_EQ(em.ReadImage().Acquisition(), 0u);
    if (reply == "no answer") {
        EXPECT_TRUE(Logged("Error", "EM Camera return an SOCKET error."));
    } else {
        EXPECT_TRUE(
            Logged("Error",
                   "EM Camera: every pixel of the image is 0, the answer of a camera server that could not "
                   "serve the request, or of the K2 server while it keeps the frames as a stack. It is "
                   "no image."));
    }
    // Each of the three downstream modules must log its own reason, with its name and the verb it
    // skipped.
    for (const char* done : {"corrected", "displayed", "saved"}) {
        std::string module = done == std::string("corrected")   ? "Flat Field"
                             : done == std::string("displayed") ? "Display Image"
                                                                : "Save Image";
        EXPECT_TRUE(
            Logged("Error", module +
                                ": the current image is no camera image (the EM request failed or gave "
                                "only zeros). It is not " +
                                done + "."))
            << done;
    }
    // After the failure the only allowed Result row is the acquire line, so no corrected, shown or
    // saved result is reported.
    const auto rows = log.Rows();
    for (size_t i = rowsBefore; i < rows.size(); ++i) {
        if (rows[i].channel == "Result") {
            EXPECT_EQ(rows[i].text, "Acquire (4 * 4)");
        }
    }
    // In both cases the EM module is left holding zeros rather than the previous good image.
    const EmImageReader image = em.ReadImage();
    EXPECT_EQ(std::vector<float>(image.Pixels(), image.Pixels() + kPixels),
              std::vector<float>(kPixels, 0.0f));
    EXPECT_EQ(context.SpectrumWindow.GetDataPixel(0, 0), 77);
    // No second file is written, and FilmNumber stays 2, so the next good image takes number 2
    // with no gap.
    EXPECT_FALSE(std::filesystem::exists(Saved(2)));
    EXPECT_EQ(save.FilmNumber, 2);

    EXPECT_EQ(RunAll(server), EmOutcome::Acquired);
    EXPECT_TRUE(std::filesystem::exists(Saved(2)));
    // Exactly two notices arrive, for files 1 and 2, which shows the failed run sent none.
    const auto notices = receiver.WaitFor(2);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(CtfFindMessage::Decode(notices[0].data()).Path(), Saved(1));
    EXPECT_EQ(CtfFindMessage::Decode(notices[1].data()).Path(), Saved(2));
}

INSTANTIATE_TEST_SUITE_P(Replies, FailedExposureTest, ::testing::Values("no answer", "all zeros"));

}  // namespace
