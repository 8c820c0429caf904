/*
 * Runs the show-image module on an image held by the EM camera module. Each run measures the image
 * into the image header and a Result line. Only window mode 1 with a square image draws into the
 * spectrum window. The fixture fills that window with 77 before each run, so any drawn pixel shows
 * up as a change. The other tests cover a missing image, the window option's texts and the
 * settings record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FShowImage.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

class ShowImageTest : public ::testing::Test {
protected:
    // The log is attached before either Init, so lines logged during them are recorded. 77 is a
    // sentinel, distinct from the 0, 127 and 255 that drawn pixels are expected to hold.
    ShowImageTest() : em(context), module(context) {
        context.Log = &log;
        em.Init();
        module.Init();
        context.SpectrumWindow.Fill(77);
    }
    // Top half 100, bottom half 200, one pixel of -5 and one of 1000.
    void MakeImage(int32_t nx, int32_t ny) {
        image.assign(static_cast<size_t>(nx) * ny, 100.0f);
        // The halves split by index, so for 1024 x 1024 rows 0 to 511 hold 100 and rows 512 to
        // 1023 hold 200. Pixel 3 lies in the top half and the last pixel in the bottom half.
        for (size_t k = image.size() / 2; k < image.size(); ++k) image[k] = 200.0f;
        image[3] = -5.0f;
        image.back() = 1000.0f;
        em.SetImage(image, nx, ny);
    }
    // Samples every 37th row and 41st column rather than every pixel, so a drawing that misses all
    // sampled points counts as untouched.
    bool WindowUntouched() const {
        for (int r = 0; r < 512; r += 37)
            for (int c = 0; c < 512; c += 41)
                if (context.SpectrumWindow.GetDataPixel(r, c) != 77) return false;
        return true;
    }
    TemporaryHome home;
    RecordingLog log;
    ModuleContext context;
    CFEMCam em;
    CFShowImage module;
    std::vector<float> image;
};

TEST_F(ShowImageTest, MeasuresAlwaysAndShowsSquareImagesOfAnySizeInWindowModeOne) {
    struct Case {
        int32_t mode, nx, ny;
        bool shown;
        uint8_t top, bottom;  // display pixels (100, 200) and (400, 200) when shown
    };
    // The histogram range sits around the dominant value of the binned image's central window: 100 for
    // the binned images, whose top half fills more of it, so the top half shows mid-grey and the bottom
    // white; 200 for the upsampled 256 x 256, whose window holds one row more of the bottom half than of the
    // top.
    const Case cases[] = {{0, 1024, 1024, false, 0, 0},    {1, 1024, 1024, true, 127, 255},
                          {2, 1024, 1024, false, 0, 0},    {1, 1024, 512, false, 0, 0},
                          {1, 4096, 4096, true, 127, 255}, {1, 256, 256, true, 0, 127}};
    for (const auto& c : cases) {
        // The window is refilled for each case, so a drawing left by an earlier case can't pass
        // for this one's.
        context.SpectrumWindow.Fill(77);
        MakeImage(c.nx, c.ny);
        module.WindowMode = c.mode;
        ASSERT_TRUE(module.Start());
        ASSERT_TRUE(module.DoneEvent.Wait());
        EXPECT_EQ(!WindowUntouched(), c.shown) << c.mode << " " << c.nx << "x" << c.ny;
        if (c.shown) {
            EXPECT_EQ(context.SpectrumWindow.GetDataPixel(100, 200), c.top) << c.nx;
            EXPECT_EQ(context.SpectrumWindow.GetDataPixel(400, 200), c.bottom) << c.nx;
        }
        // Two pixels replace their half's value: -5 for 100 (-105) and 1000 for 200 (+800). For
        // 1024 x 1024 the mean is therefore 150 + 695 / 1048576.
        const double mean = (100.0 * (image.size() / 2) + 200.0 * (image.size() / 2) - 105.0 + 800.0) /
                            static_cast<double>(image.size());
        // The header and the Result line are checked in every case, shown or not, because the
        // measurement runs in every window mode and for every shape.
        EXPECT_EQ(em.ReadImage().Header().amin, -5.0f);
        EXPECT_EQ(em.ReadImage().Header().amax, 1000.0f);
        EXPECT_FLOAT_EQ(em.ReadImage().Header().amean, static_cast<float>(mean));
        char line[64];
        std::snprintf(line, sizeof line, "Mean,Min,Max: %8.2lf %8.0lf %8.0lf", mean, -5.0, 1000.0);
        EXPECT_EQ(log.Rows().back().channel, "Result");
        EXPECT_EQ(log.Rows().back().text, line);
    }
}

TEST_F(ShowImageTest, WithoutAnImageLogsAnErrorAndLeavesTheHeader) {
    // This preset mean must survive: with no image the run logs one Error row and writes neither
    // the header nor the window.
    em.EditImage().Header().amean = 3.5f;
    ASSERT_TRUE(module.Start());
    ASSERT_TRUE(module.DoneEvent.Wait());
    ASSERT_EQ(log.Rows().size(), 1u);
    EXPECT_EQ(log.Rows()[0].channel, "Error");
    EXPECT_EQ(em.ReadImage().Header().amean, 3.5f);
    EXPECT_EQ(em.ReadImage().Header().amin, 0.0f);
    EXPECT_TRUE(WindowUntouched());
}

TEST_F(ShowImageTest, WindowOptionMapsToItsCodeAndOtherTextsChangeNothing) {
    module.ShowProperties();
    const auto groups = context.PropertyGrid.GetGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].name, "Display");
    EXPECT_EQ(groups[1].items[0].options, (std::vector<std::string>{"None", "FFTWnd", "NewWnd"}));
    EXPECT_EQ(context.PropertyGrid.GetText(1, 0), "FFTWnd");
    // Edit refuses a text outside the options, so SetValue below is what puts an unknown text into
    // the grid.
    EXPECT_FALSE(context.PropertyGrid.Edit(1, 0, "Other"));
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"NewWnd", 2}, {"None", 0}, {"FFTWnd", 1}, {"x", 1}};
    for (const auto& [text, code] : cases) {
        context.PropertyGrid.SetValue(1, 0, text);
        module.ApplyProperties();
        EXPECT_EQ(module.WindowMode, code) << text;
    }
}

TEST_F(ShowImageTest, SettingsRecordIsTheWindowModeAlone) {
    module.WindowMode = 2;
    ASSERT_TRUE(module.SaveSetting());
    // Four bytes hold the window mode alone; loading still sizes DisplayImage to 512 x 512.
    EXPECT_EQ(std::filesystem::file_size(home.Path() / "setting" / "FShowImage.dat"), 4u);
    CFShowImage loaded(context);
    ASSERT_TRUE(loaded.LoadSetting());
    EXPECT_EQ(loaded.WindowMode, 2);
    EXPECT_EQ(loaded.DisplayImage.size(), 512u * 512u);
}

}  // namespace
