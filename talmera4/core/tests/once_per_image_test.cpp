// Flat field, display and save act once on each image of the EM camera module: run again on the same image,
// they say why and change nothing; a new image is handled again.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mrc/mrc.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FFlatField.h"
#include "talmera4/core/FSaveImage.h"
#include "talmera4/core/FShowImage.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

// Connects the EM camera module to the flat-field, display and save modules through one shared
// context and log. The temporary home doubles as the save folder.
class OncePerImageTest : public ::testing::Test {
protected:
    OncePerImageTest() : em(context), flatField(context), show(context), save(context) {
        context.Log = &log;
        for (CFunction* module : std::initializer_list<CFunction*>{&em, &flatField, &show, &save})
            module->Init();
        save.Enable = 0;
        save.Format = CFSaveImage::FormatFloat;
        std::strcpy(save.Folder, home.Path().c_str());
        // The 2 x 2 references hold dark 1 and gain 2, so a pixel of 5 corrects to 2 * (5 - 1) =
        // 8.
        flatField.DarkRef.assign(4, 1.0f);
        flatField.GainRef.assign(4, 2.0f);
        flatField.DarkNx = flatField.DarkNy = flatField.GainNx = flatField.GainNy = 2;
    }
    // ASSERT inside this void helper returns only from the helper, not from the test.
    static void Run(CFunction& module) {
        ASSERT_TRUE(module.Start());
        ASSERT_TRUE(module.DoneEvent.Wait());
    }
    float Pixel() const { return em.ReadImage().Pixels()[0]; }
    // Counts .mrc files directly in the home folder.
    size_t SavedFiles() const {
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(home.Path()))
            files += entry.path().extension() == ".mrc";
        return files;
    }

    TemporaryHome home;
    RecordingLog log;
    ModuleContext context;
    CFEMCam em;
    CFFlatField flatField;
    CFShowImage show;
    CFSaveImage save;
};

TEST_F(OncePerImageTest, ASecondRunOnTheSameImageIsRefusedWithALineAndANewImageIsHandled) {
    struct Case {
        CFunction* module;
        const char* refusal;
        std::function<bool()> handled;  // what a run changed, reset by the test before each run
        std::function<void()> reset;
    };
    // handled detects each module's effect: pixel 8 after flat field, header mean 5 after display,
    // or one file after save. reset undoes that effect, so a refused second run shows no effect.
    const Case cases[] = {
        {&flatField,
         "Flat Field: the current image (acquisition %d) was corrected before. It is not corrected "
         "again.",
         [&] { return Pixel() == 2.0f * (5.0f - 1.0f); },
         [&] {
             const EmImageEditor image = em.EditImage();
             std::fill(image.Pixels(), image.Pixels() + 4, 5.0f);
         }},
        {&show,
         "Display Image: the current image (acquisition %d) was displayed before. It is not displayed "
         "again.",
         [&] { return em.ReadImage().Header().amean == 5.0f; },
         [&] { em.EditImage().Header().amean = -1.0f; }},
        {&save, "Save Image: the current image (acquisition %d) was saved before. It is not saved again.",
         [&] { return SavedFiles() == 1; },
         [&] { std::filesystem::remove_all(home.Path() / "image_0001.mrc"); }},
    };
    // acquisition rises with every SetImage, from 1 to 6 over three cases of two images, and must
    // match the number in the refusal text.
    int acquisition = 0;
    for (const Case& c : cases) {
        for (int image = 0; image < 2; ++image) {
            // Each SetImage starts a new acquisition, so a run on it is handled even right after a
            // refused run on the previous image.
            em.SetImage(std::vector<float>(4, 5.0f), 2, 2);
            ++acquisition;
            c.reset();
            // FilmNumber is reset to 1 so that every save writes image_0001.mrc, which the save
            // case's reset removes.
            save.FilmNumber = 1;
            Run(*c.module);
            EXPECT_TRUE(c.handled()) << c.module->Name;
            const size_t rows = log.Rows().size();
            c.reset();
            Run(*c.module);
            EXPECT_FALSE(c.handled()) << c.module->Name;
            const auto after = log.Rows();
            // A refused run adds exactly one row, on the Error channel, quoting the acquisition
            // number.
            ASSERT_EQ(after.size(), rows + 1) << c.module->Name;
            char refusal[160];
            std::snprintf(refusal, sizeof refusal, c.refusal, acquisition);
            EXPECT_EQ(after.back().channel, "Error");
            EXPECT_EQ(after.back().text, refusal);
        }
    }
}

// A save into a missing folder writes nothing and does not mark the image as saved. The next run
// into an existing folder then saves it as image_0001.mrc and logs that path.
TEST_F(OncePerImageTest, AFailedSaveLeavesTheImageToSaveAgain) {
    em.SetImage(std::vector<float>(4, 5.0f), 2, 2);
    std::strcpy(save.Folder, (home.Path() / "missing").c_str());
    Run(save);
    EXPECT_EQ(SavedFiles(), 0u);
    std::strcpy(save.Folder, home.Path().c_str());
    Run(save);
    EXPECT_EQ(SavedFiles(), 1u);
    EXPECT_EQ(log.Rows().back().text, "Save image to " + (home.Path() / "image_0001.mrc").string());
}

}  // namespace
