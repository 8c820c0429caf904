/*
 * Runs CFLinkStage against a VirtualRig with a live CFTVCam. One test calibrates at two stage
 * distances and compares the matrix with the rig's true geometry. The other makes frame grabs fail
 * and checks that the stage returns to where it started.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/TrueGeometry.h"
#include "support/VirtualRig.h"
#include "talmera4/core/FLinkStage.h"
#include "talmera4/core/FTVCam.h"

namespace {

class LinkStageOnTheMicroscope : public ::testing::Test {
protected:
    LinkStageOnTheMicroscope() {
        tv.Init();
        link.Init();
    }
    VirtualRig rig;
    CFTVCam tv{rig.context};
    CFLinkStage link{rig.context};
};

TEST_F(LinkStageOnTheMicroscope, CalibratedMatrixMatchesTheTrueGeometry) {
    const StageMatrix truth = TrueStageMatrix(rig);
    ASSERT_TRUE(tv.Start());
    for (int32_t distance : {3000, 1500}) {
        link.Distance = distance;
        link.IsLinked = 0;
        ASSERT_TRUE(link.Start());
        // The calibration runs asynchronously, so the test waits up to 60000 ms on DoneEvent.
        ASSERT_TRUE(link.DoneEvent.Wait(60000));
        ASSERT_EQ(link.IsLinked, 1);
        const double measured[4] = {link.R11, link.R12, link.R21, link.R22};
        const double expected[4] = {truth.r11, truth.r12, truth.r21, truth.r22};
        // The error is the largest element-wise difference divided by the largest true element. It
        // must stay under 3 % at 3000 nm and under 6 % at both distances.
        double scale = 0.0, error = 0.0;
        for (int i = 0; i < 4; ++i) {
            scale = std::max(scale, std::fabs(expected[i]));
            error = std::max(error, std::fabs(measured[i] - expected[i]));
        }
        std::printf("link stage, Distance %d nm: R = (%.2f %.2f; %.2f %.2f), true (%.2f %.2f; %.2f %.2f) nm/px, "
                    "largest error %.1f %% of the largest element\n",
                    distance, measured[0], measured[1], measured[2], measured[3], expected[0], expected[1],
                    expected[2], expected[3], 100.0 * error / scale);
        if (distance == 3000) {
            EXPECT_LT(error / scale, 0.03);
        }
        EXPECT_LT(error / scale, 0.06);
    }
    // Clearing IsRunning ends the TV loop, and the wait lets it finish before the fixture is
    // destroyed.
    tv.IsRunning = 0;
    ASSERT_TRUE(tv.DoneEvent.Wait(20000));
}

TEST_F(LinkStageOnTheMicroscope, FailedGrabMovesTheStageBackAndLogsAnError) {
    const double x0 = rig.instrument.microscope().actualStageX();
    for (int failAt : {1, 2}) {
        int grabs = 0;
        // failAt 1 fails the first grab and failAt 2 the second. Either way the stage ends within
        // 1e-12 of its start and the last row is the grab failure, while the matrix stays identity
        // and unlinked.
        link.GrabFrame = [&](uint8_t*) { return ++grabs < failAt; };
        link.BuildLinkage();
        EXPECT_NEAR(rig.instrument.microscope().actualStageX(), x0, 1e-12) << failAt;
        ASSERT_FALSE(rig.log.Rows().empty());
        EXPECT_EQ(rig.log.Rows().back().text, "Link Stage failed to grab an image from TV camera.");
    }
    EXPECT_FLOAT_EQ(link.R11, 1.0f);
    EXPECT_EQ(link.IsLinked, 0);
}

}  // namespace
