/*
 * Calibrates CFLinkStage's stage-to-camera matrix on the virtual rig and compares it with the
 * rig's true geometry. Some tests do full runs with the TV camera; others call BuildLinkage
 * directly with a replacement GrabFrame. The rig is declared first, so its context exists when the
 * camera and link stage are built from it. Full runs start the camera, then the link stage, wait
 * on the link stage's DoneEvent, and stop the camera by clearing IsRunning and waiting on its
 * DoneEvent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/TrueGeometry.h"
#include "support/VirtualRig.h"
#include "talmera4/core/FLinkStage.h"
#include "talmera4/core/FTVCam.h"

namespace {

// A 512 x 512 noise frame moved by (dx, dy) pixels, wrapping around.
std::vector<uint8_t> NoiseFrame(int32_t dx, int32_t dy) {
    // The pixel at (r, c) hashes the wrapped coordinates (c + dx, r + dy), so the frame for (40,
    // 0) shows at column c what the unshifted frame shows at column c + 40. Adding n keeps the
    // modulo non-negative for shifts down to -n.
    constexpr int32_t n = 512;
    std::vector<uint8_t> frame(static_cast<size_t>(n) * n);
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) {
            uint32_t h = static_cast<uint32_t>((c + dx + n) % n) * 73856093u ^
                         static_cast<uint32_t>((r + dy + n) % n) * 19349663u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            frame[static_cast<size_t>(r) * n + c] = static_cast<uint8_t>(h);
        }
    }
    return frame;
}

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
    // IsLinked is cleared before each run, so the 1 read afterwards comes from this run. Moves of
    // 3000 nm must come within 3 % of the largest element; both distances must come within 6 %.
    for (int32_t distance : {3000, 1500}) {
        link.Distance = distance;
        link.IsLinked = 0;
        ASSERT_TRUE(link.Start());
        ASSERT_TRUE(link.DoneEvent.Wait(kPatientRunMs));
        ASSERT_EQ(link.IsLinked, 1);
        const double error = MatrixError(link, truth);
        std::printf(
            "link stage, Distance %d nm: R = (%.2f %.2f; %.2f %.2f), true (%.2f %.2f; %.2f %.2f) nm/px, "
            "largest error %.1f %% of the largest element\n",
            distance, link.R11.load(), link.R12.load(), link.R21.load(), link.R22.load(), truth.r11,
            truth.r12, truth.r21, truth.r22, 100.0 * error);
        if (distance == 3000) {
            EXPECT_LT(error, 0.03);
        }
        EXPECT_LT(error, 0.06);
    }
    tv.IsRunning = 0;
    ASSERT_TRUE(tv.DoneEvent.Wait(kPatientRunMs));
}

// Each frame takes the camera twice the settling pause after a move: a frame requested before the move
// would show the stage where it was, and the calibration would measure no shift or half of it.
TEST_F(LinkStageOnTheMicroscope, ASlowCameraStillGivesFramesTakenAfterEachMove) {
    const StageMatrix truth = TrueStageMatrix(rig);
    rig.instrument.camera().faults().delayReplies(std::chrono::milliseconds(2 * CFLinkStage::kSettleMs));
    ASSERT_TRUE(tv.Start());
    link.Distance = 3000;
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(link.DoneEvent.Wait(kPatientRunMs));
    tv.IsRunning = 0;
    ASSERT_TRUE(tv.DoneEvent.Wait(kPatientRunMs));
    ASSERT_EQ(link.IsLinked, 1);
    const double error = MatrixError(link, truth);
    std::printf("link stage with a slow camera: largest error %.1f %% of the largest element\n",
                100.0 * error);
    EXPECT_LT(error, 0.03);
}

TEST_F(LinkStageOnTheMicroscope, FailedGrabMovesTheStageBackAndLogsAnError) {
    const double x0 = rig.instrument.microscope().actualStageX();
    for (int failAt : {1, 2}) {
        int grabs = 0;
        // With failAt 1 the first grab fails; with failAt 2 the first succeeds and the second
        // fails. In both cases the stage must end where it began.
        link.GrabFrame = [&](uint8_t*) { return ++grabs < failAt; };
        link.BuildLinkage();
        EXPECT_NEAR(rig.instrument.microscope().actualStageX(), x0, 1e-12) << failAt;
        ASSERT_FALSE(rig.log.Rows().empty());
        EXPECT_EQ(rig.log.Rows().back().text, "Link Stage failed to grab an image from TV camera.");
    }
    // After both failures R11 still holds 1 and the stage is not marked linked.
    EXPECT_FLOAT_EQ(link.R11, 1.0f);
    EXPECT_EQ(link.IsLinked, 0);
}

TEST_F(LinkStageOnTheMicroscope, MatrixUsesTheDistanceOfTheMoves) {
    link.Distance = 1500;
    int grabs = 0;
    // Grabs 2 and 4 are shifted 40 pixels in x and in y against the unshifted grabs 1 and 3.
    // Distance changes to 3000 between the two moves, yet the expectations below require the
    // matrix to use 1500.
    link.GrabFrame = [&](uint8_t* out) {
        ++grabs;
        if (grabs == 3) link.Distance = 3000;  // an edit in the grid while the run goes on
        const std::vector<uint8_t> frame = NoiseFrame(grabs == 2 ? 40 : 0, grabs == 4 ? 40 : 0);
        std::copy(frame.begin(), frame.end(), out);
        return true;
    };
    link.BuildLinkage();
    ASSERT_EQ(link.IsLinked, 1);
    ASSERT_FALSE(rig.log.Rows().empty());
    int ax = 0, ay = 0, bx = 0, by = 0;
    // The first log row holds the two measured shifts as four integers: a for the first move, b
    // for the second.
    ASSERT_EQ(std::sscanf(rig.log.Rows().front().text.c_str(), "%d %d %d %d", &ax, &ay, &bx, &by), 4);
    EXPECT_GE(std::abs(ax) + std::abs(ay), 40);
    EXPECT_GE(std::abs(bx) + std::abs(by), 40);
    // The matrix maps the measured shifts to the 1500 nm moves.
    EXPECT_NEAR(link.R11 * ax + link.R12 * ay, 1500.0, 1e-2);
    EXPECT_NEAR(link.R21 * ax + link.R22 * ay, 0.0, 1e-2);
    EXPECT_NEAR(link.R11 * bx + link.R12 * by, 0.0, 1e-2);
    EXPECT_NEAR(link.R21 * bx + link.R22 * by, 1500.0, 1e-2);
}

}  // namespace
