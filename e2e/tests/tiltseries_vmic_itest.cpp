// A short tilt series against the virtual microscope with the real acquisition modules: flat-fielded images,
// tracking in X and Y, the height from the measured defocus, one saved file per angle and the stage restored
// at the end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "support/VirtualRig.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FFlatField.h"
#include "talmera4/core/FSaveImage.h"
#include "talmera4/core/FShowImage.h"
#include "talmera4/core/FTiltSeries.h"
#include "talmera4/core/ImageHelpers.h"
#include "testsupport/talmera4/ScriptedModule.h"

namespace {

class TiltSeriesOnTheMicroscope : public ::testing::Test {
protected:
    void SetUp() override {
        for (CFunction* module : std::initializer_list<CFunction*>{&em, &flatField, &show, &save, &series}) {
            module->Init();
        }
        em.RegionRight = em.RegionBottom = 4095;  // 2048 x 2048 images of 2 A pixels
        em.BinX = em.BinY = 2;
        std::filesystem::create_directories(folder);
        std::strcpy(save.Folder, folder.c_str());
        save.Enable = 0;
        series.PixelSize = 2.0f;
        series.TimeInterval = 0;
        series.FirstTiltSettleMs = 0;
        rig.SetMicroscope(TEM_SET_DEFOCUS, -1e-6);
    }
    size_t SavedFiles() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
        return count;
    }

    VirtualRig rig;
    CFEMCam em{rig.context};
    CFFlatField flatField{rig.context};
    CFShowImage show{rig.context};
    CFSaveImage save{rig.context};
    CFTiltSeries series{rig.context};
    std::filesystem::path folder = rig.home.Path() / "series";
};

TEST_F(TiltSeriesOnTheMicroscope, TracksTheSpecimenAndRestoresTheStage) {
    // Ten bright exposures keep the gain reference's own noise, a fixed pattern in every corrected image,
    // well below the specimen's contrast, which the tracking correlates.
    flatField.NDark = 1;  // the simulated dark level is a fixed pattern without noise of its own
    flatField.NBright = 10;
    ASSERT_TRUE(rig.CalibrateFlatFieldOverEmptyArea(flatField));
    // Off the eucentric height, each tilt step moves the specimen across the image.
    rig.SetMicroscope(TEM_SET_STAGE_Z, 0.1e-6);
    rig.SetMicroscope(TEM_SET_STAGE_X, 3e-6);
    const vmic::Snapshot before = rig.instrument.microscope().snapshot();
    series.StartAngle = -20;
    series.EndAngle = 20;
    series.AngleStep = 10;
    ASSERT_TRUE(series.Start());
    ASSERT_TRUE(series.DoneEvent.Wait(300000));
    const vmic::Snapshot after = rig.instrument.microscope().snapshot();
    EXPECT_EQ(after.stageX, before.stageX);
    EXPECT_EQ(after.stageY, before.stageY);
    EXPECT_EQ(after.stageZ, before.stageZ);
    EXPECT_EQ(after.tiltDeg, before.tiltDeg);
    EXPECT_EQ(SavedFiles(), 5u);

    const std::regex line(
        R"(#(\d+) TiltAngle=\s*(-?\d+)\s+Xshift=(-?\d+)\(A\)\s+Yshift=(-?\d+)\(A\)\s+Zshift=(-?\d+)\(A\))");
    int summaries = 0;
    for (const auto& row : rig.log.Rows()) {
        EXPECT_NE(row.channel, "Error") << row.text;
        if (std::regex_match(row.text, line)) {
            ++summaries;
            std::printf("%s\n", row.text.c_str());
        }
    }
    EXPECT_EQ(summaries, 5);

    // The true residual: the stage states the series left after each image's corrections, taken again and
    // compared with the state of the first image.
    std::vector<vmic::Snapshot> states;
    vmic::Snapshot state = before;
    for (const auto& entry : rig.instrument.microscope().requests().entries()) {
        const TemMessage& m = std::get<TemMessage>(entry.request);
        if (m.command == TEM_SET_STAGE_ALPHA) {
            states.push_back(state);
            state.tiltDeg = m.value1;
        } else if (m.command == TEM_SET_STAGE_XY) {
            state.stageX = m.value1;
            state.stageY = m.value2;
        } else if (m.command == TEM_SET_STAGE_Z) {
            state.stageZ = m.value1;
        }
    }
    ASSERT_EQ(states.size(), 6u);  // before the first tilt, after each image

    // Each image's measured defocus against the true one at its centre: the microscope's 1 um less the
    // specimen's height, which the tilt stretches. Image i was taken at the tilt of states[i + 1] and the
    // height of states[i], before its own corrections.
    const std::regex defocusLine(R"(Defocus is (-?\d+)A, CC is .*)");
    std::vector<double> measured;
    for (const auto& row : rig.log.Rows()) {
        std::smatch match;
        if (std::regex_match(row.text, match, defocusLine)) measured.push_back(std::stod(match[1].str()));
    }
    ASSERT_EQ(measured.size(), 5u);
    const double zEucentric = rig.instrument.microscope().config().zEucentric;
    for (size_t i = 0; i < measured.size(); ++i) {
        const double tilt = states[i + 1].tiltDeg * std::numbers::pi / 180.0;
        const double truth = (1e-6 - (states[i].stageZ - zEucentric) / std::cos(tilt)) * 1e10;
        std::printf("image %zu at %+.0f deg: true defocus %.0f A, measured %.0f A (error %+.0f A)\n", i,
                    states[i + 1].tiltDeg, truth, measured[i], measured[i] - truth);
        EXPECT_NEAR(measured[i], truth, 0.03 * truth) << "image " << i;
    }
    // Images 10 degrees apart correlate reliably; the residual is the sum of the step residuals.
    std::vector<float> previous(1024 * 1024), current(1024 * 1024);
    double worst = 0.0;
    int32_t rx = 0, ry = 0;
    for (size_t k = 1; k < states.size(); ++k) {
        rig.SetMicroscope(TEM_SET_STAGE_ALPHA, states[k].tiltDeg);
        rig.SetMicroscope(TEM_SET_STAGE_X, states[k].stageX);
        rig.SetMicroscope(TEM_SET_STAGE_Y, states[k].stageY);
        rig.SetMicroscope(TEM_SET_STAGE_Z, states[k].stageZ);
        ASSERT_TRUE(RunToEnd(em));
        BinAverage(current.data(), em.ReadImage().Pixels(), 2048, 1024);
        if (k > 1) {
            const PixelShift step = ImageShift(previous.data(), current.data(), 1024, 1024);
            rx += step.x;
            ry += step.y;
            worst = std::max(worst, std::hypot(rx, ry));
            std::printf("after image %zu at %+.0f deg: residual shift (%d, %d) binned px\n", k - 1,
                        states[k].tiltDeg, rx, ry);
        }
        previous.swap(current);
    }
    std::printf("tilt series -20..20: largest residual shift %.1f binned px\n", worst);
    EXPECT_LT(worst, 10.0);
}

TEST_F(TiltSeriesOnTheMicroscope, ImageThatIsNotAMultipleOf1024EndsTheSeriesAndRestores) {
    em.RegionRight = em.RegionBottom = 1535;
    em.BinX = em.BinY = 1;
    const vmic::Snapshot before = rig.instrument.microscope().snapshot();
    series.RunSeries(10, -10, 10);
    const vmic::Snapshot after = rig.instrument.microscope().snapshot();
    EXPECT_EQ(after.tiltDeg, before.tiltDeg);
    EXPECT_EQ(SavedFiles(), 0u);
    ASSERT_FALSE(rig.log.Rows().empty());
    EXPECT_EQ(rig.log.Rows().back().text,
              "Tilt Series needs a square image whose side is a multiple of 1024.");
}

}  // namespace

namespace {

TEST_F(TiltSeriesOnTheMicroscope, ARefusedStartEndsTheSeriesWithAnErrorAndRestoresTheStage) {
    ScriptedModule refusing{rig.context, ModuleFlatField};
    refusing.Init();
    refusing.Refuse = true;
    const vmic::Snapshot before = rig.instrument.microscope().snapshot();
    series.StartAngle = 10;
    series.EndAngle = 30;
    ASSERT_TRUE(series.Start());
    ASSERT_TRUE(series.DoneEvent.Wait(kPatientRunMs));
    EXPECT_EQ(rig.instrument.microscope().snapshot().tiltDeg, before.tiltDeg);
    EXPECT_EQ(SavedFiles(), 0u);
    ASSERT_FALSE(rig.log.Rows().empty());
    EXPECT_EQ(rig.log.Rows().back().channel, "Error");
    EXPECT_EQ(rig.log.Rows().back().text,
              " \" Tilt Series \" couldn't start \" Flat Field \"; \" Tilt Series \" is ended.");
    EXPECT_EQ(rig.instrument.microscope().requests().temRequests(TEM_SET_STAGE_ALPHA).size(), 2u);
}

}  // namespace
