/*
 * Measures defocus from binned EM images and corrects the stage height against the virtual
 * microscope. SetUp gives each test the whole sensor binned by 2; Acquire starts an exposure,
 * waits on DoneEvent and reads the image, and the tests call it before GetImageDefocus or the
 * height run. One test holds the measured defocus to 3 % of the truth; the other starts half a
 * micrometre off eucentric height and expects a single stage move to bring it within 0.08 um.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "sim/vmic/TemRequest.h"
#include "support/VirtualRig.h"
#include "talmera4/core/CameraClient.h"
#include "talmera4/core/FCenterZ.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/TemClient.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

// Defocus of EM images and the centre height against the virtual microscope, 2048 x 2048 images of
// 2 A pixels (the 4096 sensor binned by 2).
class CenterZOnTheMicroscope : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig_.instrument.running());
        em_.Init();
        // 4095 is the last pixel index, so the region spans all 4096 columns and rows.
        em_.RegionRight = em_.RegionBottom = 4095;
        em_.BinX = em_.BinY = 2;
        centerZ_.Init();
    }
    void Handle(int32_t command, double value) {
        rig_.instrument.microscope().handle(vmic::TemRequest(command, value));
    }
    void Acquire() {
        ASSERT_TRUE(em_.Start());
        ASSERT_TRUE(em_.DoneEvent.Wait(kPatientRunMs));
        ASSERT_TRUE(em_.ReadImage());
    }
    double TrueDefocus() { return rig_.instrument.microscope().trueDefocusAngstrom(); }

    TemporaryHome home_;
    VirtualRig rig_;
    CFEMCam em_{rig_.context};
    CFCenterZ centerZ_{rig_.context};
};

TEST_F(CenterZOnTheMicroscope, MeasuresTheDefocusOfEmImages) {
    for (double defocus : {3000.0, 7000.0, 12000.0}) {
        // Metres with the opposite sign: 7000 A is sent as -7e-7.
        Handle(TEM_SET_DEFOCUS, -defocus * 1e-10);
        Acquire();
        const std::optional<float> measured = centerZ_.GetImageDefocus();
        ASSERT_TRUE(measured.has_value());
        std::printf("EM path: true %.0f A, measured %.0f A (error %+.0f A)\n", TrueDefocus(), *measured,
                    *measured - TrueDefocus());
        // 3 % of the set value: at 12000 A, 360 A either way.
        EXPECT_NEAR(*measured, TrueDefocus(), 0.03 * defocus);
    }
}

TEST_F(CenterZOnTheMicroscope, CorrectsAHalfMicrometreZError) {
    // Current stage Z minus its distance from eucentric gives the eucentric height, so the move
    // below sets a known error of exactly 0.5 um.
    const double zEucentric =
        rig_.instrument.microscope().snapshot().stageZ - rig_.instrument.microscope().zFromEucentric();
    Handle(TEM_SET_DEFOCUS, -1e-6);
    Handle(TEM_SET_STAGE_Z, zEucentric + 0.5e-6);
    Acquire();
    ASSERT_TRUE(centerZ_.Start());
    ASSERT_TRUE(centerZ_.DoneEvent.Wait(kPatientRunMs));
    std::printf("centre height: Z error 0.5 um corrected to %.3f um\n",
                rig_.instrument.microscope().zFromEucentric() * 1e6);
    // A residue of at most 0.08 um, 16 % of the starting error.
    EXPECT_NEAR(rig_.instrument.microscope().zFromEucentric(), 0.0, 0.08e-6);
    EXPECT_EQ(rig_.instrument.microscope().requests().temRequests(TEM_SET_STAGE_Z).size(),
              1u);  // the module's move only
    for (const auto& row : rig_.log.Rows()) EXPECT_NE(row.channel, "Error") << row.text;
}

}  // namespace
