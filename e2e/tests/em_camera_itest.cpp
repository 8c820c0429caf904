// The EM camera module against the virtual microscope: image, header, microscope labels and the order of
// the TEM requests, and what a run leaves when the camera or the TEM server fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/VirtualRig.h"
#include "talmera4/core/FEMCam.h"
#include "testsupport/ClosedPort.h"

namespace {

// Each label is a fixed field that may lack a terminating NUL, so it is read up to the first NUL
// or 80 characters, whichever comes first.
std::string Label(const MRCHeader& header, int i) {
    return std::string(header.label[i], strnlen(header.label[i], 80));
}

// A copy of the module's current pixels.
std::vector<float> Pixels(const CFEMCam& module) {
    // Gives an empty vector when there is no image. Otherwise it copies Nx x Ny floats, so the
    // copy can still be compared after later runs replace the module's image.
    const EmImageReader image = module.ReadImage();
    if (!image) return {};
    return {image.Pixels(), image.Pixels() + static_cast<size_t>(image.Nx()) * image.Ny()};
}

// The rig is declared before the module, so it is built first and its context exists when the
// module is built from it. Reversing the two members would hand the module an unbuilt context.
class EmCameraRig : public ::testing::Test {
protected:
    EmCameraRig() : module(rig.context) {
        module.Init();
        // The stage is given in metres and degrees. It shows in the labels in micrometres with two
        // decimals: 12.5e-6 becomes 12.50, -3.25e-6 becomes -3.25, 1e-6 becomes 1.00, and 15.5
        // becomes 15.50.
        rig.SetMicroscope(TEM_SET_STAGE_X, 12.5e-6);
        rig.SetMicroscope(TEM_SET_STAGE_Y, -3.25e-6);
        rig.SetMicroscope(TEM_SET_STAGE_Z, 1e-6);
        rig.SetMicroscope(TEM_SET_STAGE_ALPHA, 15.5);
    }
    // Members set one by one: GCC 12 warns falsely (-Wmissing-field-initializers) on a designated
    // initializer that leaves members to their defaults.
    static vmic::CameraServerOptions ReusedEmImages() {
        vmic::CameraServerOptions options;
        // With reused images, two runs of the same size can be compared pixel by pixel, which the
        // flip test relies on.
        options.reuseEmImages = true;
        return options;
    }
    VirtualRig rig{ReusedEmImages()};
    CFEMCam module;
};

// These are the seven labels in header order. Exp comes from the camera settings, not from a TEM
// query. The stage label is written as x, y, z although z is queried first.
const std::vector<std::string> kFullLabels = {
    " HT(kv)................ 300",      " Mag................... 59000",
    " Focus(um).............  -2.0000", " Exp(ms)............... 500",
    " Spot.................. 5",        " Stage(x,y,z)(um)......    12.50    -3.25     1.00",
    " StageAngle(deg)....... 15.50",
};

TEST_F(EmCameraRig, DefaultRunGivesTheImageHeaderAndSevenLabelsInRequestOrder) {
    {
        // The editor lives in its own scope so that it is released before the run. Setting nlabl
        // to 9 and filling label 8 shows that a run rewrites labels 0 to 6, sets nlabl to 7 and
        // leaves later labels as they were.
        const EmImageEditor before = module.EditImage();
        before.Header().nlabl = 9;  // as the tilt series leaves it
        std::strcpy(before.Header().label[8], "kept");
    }
    ASSERT_EQ(module.RunAndWait(), EmOutcome::Acquired);

    const EmImageReader image = module.ReadImage();
    ASSERT_TRUE(image);
    // The current image is the camera's image as it came, kept apart from the camera's buffer.
    EXPECT_NE(image.Pixels(), rig.camera.EmImage);
    EXPECT_EQ(std::memcmp(image.Pixels(), rig.camera.EmImage, 1024 * 1024 * sizeof(float)), 0);
    EXPECT_EQ(image.Nx(), 1024);
    EXPECT_EQ(image.Ny(), 1024);
    const MRCHeader& h = image.Header();
    EXPECT_EQ(h.nx, 1024);
    EXPECT_EQ(h.ny, 1024);
    EXPECT_EQ(h.nz, 1);
    EXPECT_EQ(h.mode, 2);
    EXPECT_EQ(h.mx, 1);
    EXPECT_EQ(h.mapr, 2);
    EXPECT_EQ(h.gamma, 90.0f);
    EXPECT_EQ(h.nlabl, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Label(h, i), kFullLabels[i]) << i;
    EXPECT_EQ(Label(h, 8), "kept");

    // The sum is kept in double over about a million pixels. The mean is then compared with
    // EXPECT_FLOAT_EQ because the header stores it as a float.
    float lo = 1e20f, hi = -1e20f;
    double sum = 0.0;
    for (int k = 0; k < 1024 * 1024; ++k) {
        lo = std::min(lo, image.Pixels()[k]);
        hi = std::max(hi, image.Pixels()[k]);
        sum += image.Pixels()[k];
    }
    EXPECT_EQ(h.amin, lo);
    EXPECT_EQ(h.amax, hi);
    EXPECT_FLOAT_EQ(h.amean, static_cast<float>(sum / (1024.0 * 1024.0)));
    EXPECT_LT(h.amin, h.amean);

    // This is the order in which the TEM queries must arrive: eight requests for seven labels,
    // since the stage label takes z, y and x.
    const std::vector<int32_t> order = {TEM_GET_HT,      TEM_GET_MAG,        TEM_GET_DEFOCUS,
                                        TEM_GET_SPOT,    TEM_GET_STAGE_Z,    TEM_GET_STAGE_Y,
                                        TEM_GET_STAGE_X, TEM_GET_STAGE_ALPHA};
    EXPECT_EQ(rig.TemCommandsReceived(), order);
    const auto rows = rig.log.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].channel, "Result");
    EXPECT_EQ(rows[0].text, "Acquire (1024 * 1024)");
    EXPECT_EQ(rig.camera.RequestFailed, 0);
}

TEST_F(EmCameraRig, AReaderHoldingTheImageKeepsItWholeWhileAnAcquisitionOfAnotherSizeCompletes) {
    ASSERT_TRUE(RunToEnd(module));
    const std::vector<float> first = Pixels(module);
    ASSERT_EQ(first.size(), 1024u * 1024u);
    {
        const EmImageReader held = module.ReadImage();
        // Binning 2 halves each side, so the next run gives a 512 x 512 image while the held
        // reader still points at the 1024 x 1024 one.
        module.BinX = module.BinY = 2;
        ASSERT_TRUE(RunToEnd(module));  // completes while the reader holds the 1024 x 1024 image

        EXPECT_EQ(held.Nx(), 1024);
        EXPECT_EQ(held.Ny(), 1024);
        EXPECT_EQ(held.Header().nx, 1024);
        EXPECT_EQ(held.Header().ny, 1024);
        EXPECT_EQ(std::memcmp(held.Pixels(), first.data(), first.size() * sizeof(float)), 0);

        const EmImageReader current = module.ReadImage();
        EXPECT_EQ(current.Nx(), 512);
        EXPECT_EQ(current.Ny(), 512);
        EXPECT_EQ(current.Header().nx, 512);
        EXPECT_NE(current.Pixels(), held.Pixels());
    }
    // The first image is freed with its last reader; the current one stays.
    EXPECT_EQ(Pixels(module).size(), 512u * 512u);
}

// Images are rendered afresh with noise of their own, so an image written over the held one would show.
TEST(EmCameraBuffers, AnImageAReaderHoldsIsNotReusedWhileLaterImagesOfItsSizeArrive) {
    // This rig does not reuse images, so each run renders new noise. A later image written into
    // the held buffer would therefore change its pixels.
    VirtualRig rig;
    CFEMCam module(rig.context);
    module.Init();
    // Binning 4 gives 1024 / 4 = 256 pixels a side, which matches the 256 * 256 copy below.
    module.BinX = module.BinY = 4;
    ASSERT_TRUE(RunToEnd(module));
    const EmImageReader held = module.ReadImage();
    const std::vector<float> first(held.Pixels(), held.Pixels() + 256 * 256);
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(RunToEnd(module));
        EXPECT_NE(module.ReadImage().Pixels(), held.Pixels());
        EXPECT_NE(Pixels(module), first);
    }
    EXPECT_EQ(std::vector<float>(held.Pixels(), held.Pixels() + 256 * 256), first);
    EXPECT_EQ(held.Nx(), 256);
}

TEST_F(EmCameraRig, BinningTwoGivesA512ImageAndHeader) {
    module.BinX = module.BinY = 2;
    ASSERT_TRUE(RunToEnd(module));
    EXPECT_EQ(module.ReadImage().Nx(), 512);
    EXPECT_EQ(module.ReadImage().Ny(), 512);
    EXPECT_EQ(module.ReadImage().Header().nx, 512);
    EXPECT_EQ(module.ReadImage().Header().ny, 512);
    EXPECT_EQ(rig.log.Rows().back().text, "Acquire (512 * 512)");
}

TEST_F(EmCameraRig, FlipReversesTheRowsBeforeTheStatistics) {
    // The region bounds are inclusive: columns 0..255 and rows 0..127 give a 256 x 128 image.
    module.RegionRight = 255;
    module.RegionBottom = 127;
    ASSERT_TRUE(RunToEnd(module));
    const std::vector<float> plain = Pixels(module);
    ASSERT_EQ(plain.size(), 256u * 128u);
    module.FlipImage = 1;
    ASSERT_TRUE(RunToEnd(module));  // the server sends the same image again
    const std::vector<float> flipped = Pixels(module);
    ASSERT_EQ(flipped.size(), plain.size());
    // Row r of the flipped image must equal row 127 - r of the plain one. For example, row 0
    // matches row 127.
    for (int row = 0; row < 128; ++row) {
        ASSERT_EQ(std::memcmp(flipped.data() + row * 256, plain.data() + (127 - row) * 256, 256 * 4), 0)
            << row;
    }
    // If the first rows differ, the image is not symmetric from top to bottom, so the row check
    // above cannot pass on an image the flip leaves unchanged.
    EXPECT_NE(std::memcmp(flipped.data(), plain.data(), 256 * 4), 0);
}

TEST_F(EmCameraRig, CameraDownGivesAZeroImageEightLostPackagesAndStillTheLabels) {
    // A good image comes first, so the all-zero image can only come from the failed request and
    // not from an image that was never filled.
    ASSERT_TRUE(RunToEnd(module));  // a good image first, which the failure must not leave behind
    const ClosedPort closed;
    rig.camera.EmPort = closed.port();
    // The TEM requests are cleared so that the count of 8 covers only the failing run. It shows
    // the TEM is still queried when the camera fails.
    rig.instrument.microscope().requests().clear();
    ASSERT_TRUE(RunToEnd(module));

    EXPECT_EQ(rig.camera.RequestFailed, 1);
    const std::vector<float> zero = Pixels(module);
    ASSERT_EQ(zero.size(), 1024u * 1024u);
    for (size_t k = 0; k < zero.size(); ++k) ASSERT_EQ(zero[k], 0.0f) << k;
    EXPECT_EQ(module.ReadImage().Header().amin, 0.0f);
    EXPECT_EQ(module.ReadImage().Header().amax, 0.0f);
    EXPECT_EQ(module.ReadImage().Header().amean, 0.0f);
    EXPECT_EQ(module.ReadImage().Header().nlabl, 7);
    EXPECT_EQ(rig.TemCommandsReceived().size(), 8u);
    const auto rows = rig.log.Rows();
    // Row 0 is the first run's Acquire row. The failed run adds the socket error, the lost-package
    // warning and its own Acquire row.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].channel, "Error");
    EXPECT_EQ(rows[1].text, "EM Camera return an SOCKET error.");
    EXPECT_EQ(rows[2].channel, "Error");
    EXPECT_EQ(rows[2].text, "Warning: 8 packages are lost.");
    EXPECT_EQ(rows[3].text, "Acquire (1024 * 1024)");
}

TEST_F(EmCameraRig, TemFailureStopsTheRequestsAndBlanksTheLabelsNotReached) {
    struct Case {
        int32_t failing;
        size_t requests;  // sent before the list ended, the failing one included
        int32_t labels;
    };
    // The label count follows the last label fully answered. A failing SPOT (request 4) leaves HT,
    // Mag, Focus and Exp, which makes 4. A failing STAGE_Y or STAGE_X leaves 5, because the stage
    // label needs z, y and x. A failing ALPHA leaves 6.
    const Case cases[] = {
        {TEM_GET_HT, 1, 0},      {TEM_GET_MAG, 2, 1},     {TEM_GET_SPOT, 4, 4},
        {TEM_GET_STAGE_Y, 6, 5}, {TEM_GET_STAGE_X, 7, 5}, {TEM_GET_STAGE_ALPHA, 8, 6},
    };
    for (const auto& c : cases) {
        // Each case first clears the previous fault and runs cleanly to fill all seven labels.
        // This way, any blank label comes from this case's failure alone.
        rig.instrument.microscope().faults().clear();
        ASSERT_TRUE(RunToEnd(module));  // all labels filled
        ASSERT_EQ(module.ReadImage().Header().nlabl, 7);
        rig.instrument.microscope().faults().failCommand(c.failing);
        rig.instrument.microscope().requests().clear();
        const size_t rowsBefore = rig.log.Rows().size();
        ASSERT_TRUE(RunToEnd(module));

        const auto commands = rig.TemCommandsReceived();
        ASSERT_EQ(commands.size(), c.requests) << c.failing;
        EXPECT_EQ(commands.back(), c.failing);
        EXPECT_EQ(module.ReadImage().Header().nlabl, c.labels) << c.failing;
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(Label(module.ReadImage().Header(), i), i < c.labels ? kFullLabels[i] : "")
                << c.failing << " " << i;
        }
        const auto rows = rig.log.Rows();
        // A failing TEM query adds exactly two rows: the Acquire row, then one error row saying
        // the header is incomplete.
        ASSERT_EQ(rows.size(), rowsBefore + 2);
        EXPECT_EQ(rows[rowsBefore].text, "Acquire (1024 * 1024)");
        EXPECT_EQ(rows[rowsBefore + 1].channel, "Error");
        EXPECT_EQ(rows[rowsBefore + 1].text, "TEM return an SOCKET error. MRC header isn't completed.");
    }
}

}  // namespace
