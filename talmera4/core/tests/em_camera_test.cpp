/*
 * Tests the EM camera module CFEMCam with a recording log and a CCameraClient wired into a
 * ModuleContext, inside a temporary home so that settings files land under it. The tests cover the
 * binary settings record and the property grid the module shows and applies. They also cover image
 * readers racing image swaps and in-place edits, and refusal to start while a TV live view runs.
 * The last tests check runs that acquire nothing because of a bad region, bin or exposure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "talmera4/core/CameraClient.h"
#include "talmera4/core/FEMCam.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/talmera4/GatedTvModule.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

class EmCameraTest : public ::testing::Test {
protected:
    EmCameraTest() {
        context.Log = &log;
        context.Camera = &camera;
    }
    TemporaryHome home;
    RecordingLog log;
    ModuleContext context;
    CCameraClient camera;
};

TEST_F(EmCameraTest, DefaultsGoToA37ByteRecordInFieldOrder) {
    CFEMCam module(context);
    module.Init();
    EXPECT_EQ(module.ID, 2);
    EXPECT_STREQ(module.Name, "EM Camera");
    // A fresh module has no image: the reader tests false and reports width 0.
    EXPECT_FALSE(module.ReadImage());
    EXPECT_EQ(module.ReadImage().Nx(), 0);
    module.FlipImage = 1;
    ASSERT_TRUE(module.SaveSetting());
    // The record is compared byte for byte after FlipImage is changed, then a second module reads
    // it back.
    std::ifstream in(home.Path() / "setting" / "FEMCam.dat", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const std::vector<uint8_t> expected = {0xF4, 0x01, 0, 0, 0x00, 0x04, 0, 0,    0x00, 0x04, 0, 0,    0,
                                           0,    0,    0, 0, 0,    0,    0, 0xFF, 0x03, 0,    0, 0xFF, 0x03,
                                           0,    0,    1, 0, 0,    0,    1, 0,    0,    0,    1};
    EXPECT_EQ(bytes, expected);

    CFEMCam loaded(context);
    ASSERT_TRUE(loaded.LoadSetting());
    EXPECT_EQ(loaded.FlipImage, 1);
    EXPECT_EQ(loaded.RegionBottom, 1023);
}

TEST_F(EmCameraTest, PropertiesShowAndApplyAllTenSettings) {
    CFEMCam module(context);
    module.Init();
    module.ShowProperties();
    const auto groups = context.PropertyGrid.GetGroups();
    // Group 0 is not the module's, so its four groups are checked from index 1.
    ASSERT_EQ(groups.size(), 5u);
    const std::vector<std::tuple<std::string, bool, std::vector<std::string>>> expected = {
        {"Hardware", false, {"Width", "Height", "FlipImage"}},
        {"Acquisition", false, {"Exp(ms)"}},
        {"Region", true, {"Left", "Top", "Right", "Bottom"}},
        {"Bin", true, {"Bin X", "Bin Y"}},
    };
    for (size_t g = 0; g < expected.size(); ++g) {
        const auto& [name, valueList, items] = expected[g];
        EXPECT_EQ(groups[g + 1].name, name);
        EXPECT_EQ(groups[g + 1].valueList, valueList) << name;
        ASSERT_EQ(groups[g + 1].items.size(), items.size()) << name;
        for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(groups[g + 1].items[i].name, items[i]);
    }
    EXPECT_EQ(groups[3].items[0].description, "Left coordinate of the acquisition region");
    EXPECT_EQ(groups[1].items[2].description, "Whether flip image up");

    const std::vector<std::tuple<int, int, std::string>> edits = {
        {1, 0, "2048"}, {1, 1, "1536"}, {1, 2, "true"}, {2, 0, "750"}, {3, 0, "10"},
        {3, 1, "20"},   {3, 2, "1033"}, {3, 3, "2043"}, {4, 0, "2"},   {4, 1, "4"}};
    // Edits address items by group and item index as the grid lays them out, and ApplyProperties
    // must store all ten.
    for (const auto& [g, i, text] : edits) ASSERT_TRUE(context.PropertyGrid.Edit(g, i, text)) << text;
    ASSERT_TRUE(module.ApplyProperties());
    EXPECT_EQ(module.HardwareWidth, 2048);
    EXPECT_EQ(module.HardwareHeight, 1536);
    EXPECT_EQ(module.FlipImage, 1);
    EXPECT_EQ(module.ExposureMs, 750);
    EXPECT_EQ(module.RegionLeft, 10);
    EXPECT_EQ(module.RegionTop, 20);
    EXPECT_EQ(module.RegionRight, 1033);
    EXPECT_EQ(module.RegionBottom, 2043);
    EXPECT_EQ(module.BinX, 2);
    EXPECT_EQ(module.BinY, 4);
}

TEST_F(EmCameraTest, ReadersSeeWholeImagesWhileImagesOfOtherSizesAndEditsReplaceThem) {
    CFEMCam module(context);
    module.Init();
    // Every image is filled with one value of its own, and an edit in place writes it again; readers on
    // other threads check each image they get against itself while images are swapped in and edited.
    auto publish = [&](int32_t n, float value) {
        module.SetImage(std::vector<float>(static_cast<size_t>(n) * n, value), n, n);
        const EmImageEditor image = module.EditImage();
        std::fill(image.Pixels(), image.Pixels() + static_cast<size_t>(n) * n, value);
        image.Header().amean = value;
    };
    publish(8, 0.0f);
    constexpr int kImages = 300;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, seen{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done) {
                const EmImageReader image = module.ReadImage();
                if (!image) continue;
                const float value = image.Pixels()[0];
                const size_t count = static_cast<size_t>(image.Nx()) * image.Ny();
                // An image is whole when its header size matches its reported size and every pixel
                // equals the first.
                bool whole = image.Header().nx == image.Nx() && image.Header().ny == image.Ny();
                for (size_t k = 0; k < count; ++k) whole = whole && image.Pixels()[k] == value;
                if (!whole) ++torn;
                ++seen;
            }
        });
    }
    for (int i = 1; i <= kImages; ++i) {
        // At least one read ends between one image and the next, so readers meet every kind of change.
        const int before = seen;
        // Sizes alternate between 8 and 24, so a reader holding parts of two images would see
        // header sizes or pixel values that disagree.
        publish(i % 2 == 0 ? 8 : 24, static_cast<float>(i));
        // WaitUntil holds back the next image until some reader has finished a read.
        EXPECT_TRUE(WaitUntil([&] { return seen != before; }));
    }
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GE(seen, kImages);
    const EmImageReader last = module.ReadImage();
    // Image 300 is even, so the last image is 8 x 8 and its last pixel, index 63, holds 300.
    EXPECT_EQ(last.Nx(), 8);
    EXPECT_EQ(last.Pixels()[63], static_cast<float>(kImages));
}

TEST_F(EmCameraTest, RefusesToStartWhileTheTvLiveViewRuns) {
    GatedTvModule tv(context);
    CFEMCam module(context);
    module.Init();
    module.BinX = 0;  // a run would end at once
    ASSERT_TRUE(tv.Start());
    // While the TV run is going, Start refuses: nothing runs and no thread id is set.
    EXPECT_FALSE(module.Start());
    EXPECT_EQ(module.IsRunning, 0);
    EXPECT_EQ(module.ThreadId(), 0u);
    tv.Gate.Set();
    ASSERT_TRUE(tv.DoneEvent.Wait());
    // Once the TV run is done, the same module starts.
    EXPECT_TRUE(module.Start());
    EXPECT_TRUE(module.DoneEvent.Wait());
}

TEST_F(EmCameraTest, RegionWithoutImageLogsAnErrorChangesNothingAndEndsTheRun) {
    struct Case {
        int32_t left, top, right, bottom, binX, binY;
    };
    // Each case lacks a region: bin X of 0, bin Y of -2, right before left, and a region 2 wide
    // with bin 4.
    const Case cases[] = {
        {0, 0, 1023, 1023, 0, 1}, {0, 0, 1023, 1023, 1, -2}, {100, 0, 99, 1023, 1, 1}, {0, 0, 1, 1023, 4, 1}};
    CFEMCam module(context);
    module.Init();
    // A header label count set before the runs shows that a refused run leaves the stored image
    // untouched.
    module.EditImage().Header().nlabl = 9;
    for (const auto& c : cases) {
        module.RegionLeft = c.left, module.RegionTop = c.top, module.RegionRight = c.right;
        module.RegionBottom = c.bottom, module.BinX = c.binX, module.BinY = c.binY;
        EXPECT_EQ(module.RunAndWait(), EmOutcome::NoRegion);
        const auto rows = log.Rows();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().channel, "Error");
        EXPECT_NE(rows.back().text.find("Nothing is acquired."), std::string::npos) << rows.back().text;
        EXPECT_FALSE(module.ReadImage());
        EXPECT_EQ(module.ReadImage().Nx(), 0);
        EXPECT_EQ(module.ReadImage().Header().nlabl, 9);
        // No image is handed to the camera client either.
        EXPECT_EQ(camera.EmImage, nullptr);
    }
    // Each refused case logs one row and nothing more.
    EXPECT_EQ(log.Rows().size(), std::size(cases));
}

TEST_F(EmCameraTest, AnExposureBelowOneMillisecondIsRefusedWithALineAndNothingIsAcquired) {
    CFEMCam module(context);
    module.Init();
    // A negative and a zero exposure are both refused, with the same line apart from the number.
    for (const int32_t exposure : {-1000, 0}) {
        module.ExposureMs = exposure;
        EXPECT_EQ(module.RunAndWait(), EmOutcome::NoRegion);
        ASSERT_FALSE(log.Rows().empty());
        EXPECT_EQ(log.Rows().back().channel, "Error");
        EXPECT_EQ(log.Rows().back().text, "EM Camera: an exposure of " + std::to_string(exposure) +
                                              " ms is no exposure. Nothing is acquired.");
        EXPECT_FALSE(module.ReadImage());
        EXPECT_EQ(camera.EmImage, nullptr);
    }
    EXPECT_EQ(log.Rows().size(), 2u);
}

}  // namespace
