#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "sim/vmic/TemRequest.h"
#include "support/VirtualRig.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FFindHole.h"
#include "talmera4/core/FLinkStage.h"
#include "talmera4/core/FTVCam.h"

namespace {

// Starts the live view and calibrates the stage to the screen from it.
void StartLiveViewAndLink(CFTVCam& tv, CFLinkStage& link) {
    ASSERT_TRUE(tv.Start());
    link.Distance = 3000;
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(link.DoneEvent.Wait(kPatientRunMs));
    ASSERT_EQ(link.IsLinked, 1);
}

class FindHoleOnTheMicroscope : public ::testing::Test {
protected:
    FindHoleOnTheMicroscope() {
        tv.Init();
        link.Init();
        holes.Init();
    }
    // Stage position in nm.
    double StageX() { return rig.instrument.microscope().actualStageX() * 1e9; }
    double StageY() { return rig.instrument.microscope().actualStageY() * 1e9; }

    VirtualRig rig;
    CFTVCam tv{rig.context};
    CFLinkStage link{rig.context};
    CFFindHole holes{rig.context};
};

TEST_F(FindHoleOnTheMicroscope, MovesByTheMeshVectorsThroughTheMatrixUpToTenMicrometres) {
    struct Case {
        uint32_t current, next;  // indexes in the 10 x 10 mesh
        float r11;
        double dx, dy;  // nm
        bool moved;
    };
    const Case cases[] = {
        {2, 17, 1.0f, 0.0, 50.0, true},      // (2,0) -> (2,1)
        {0, 0, 1.0f, 0.0, 0.0, true},        // (0,0) -> (0,0)
        {0, 1, 200.0f, 10000.0, 0.0, true},  // 50 px x 200 nm
        {0, 1, 200.01f, 0.0, 0.0, false},    // 10000.5 nm
    };
    for (const auto& c : cases) {
        link.R11 = c.r11;
        holes.CurrentHole = c.current;
        holes.NextHole = c.next;
        const double x0 = StageX(), y0 = StageY();
        EXPECT_EQ(holes.GoNextHole(), c.moved) << c.next;
        EXPECT_NEAR(StageX() - x0, c.dx, 1e-3);
        EXPECT_NEAR(StageY() - y0, c.dy, 1e-3);
        EXPECT_EQ(holes.CurrentHole, c.moved ? c.next : c.current);
        EXPECT_EQ(holes.NextHole, c.moved ? c.next + 1 : c.next);
    }
    EXPECT_EQ(rig.log.Rows().back().text, "Too far to move to next hole.");
}

// A frame of dark carbon with one bright hole of the radius at (x right, y up) from the frame centre.
std::vector<uint8_t> HoleFrame(int32_t x, int32_t y, int32_t radius) {
    std::vector<uint8_t> frame(512 * 512, 20);
    for (int32_t r = 0; r < 512; ++r) {
        for (int32_t c = 0; c < 512; ++c) {
            const int32_t dc = c - (256 + x), dr = r - (256 - y);
            if (dc * dc + dr * dr <= radius * radius) frame[static_cast<size_t>(r) * 512 + c] = 200;
        }
    }
    return frame;
}

// Every frame shows a hole the same few pixels off the centre, as if each move found the next hole further
// on: the centring walks from the site by steps each well under half the mesh vector, but must not end
// farther from the site than that in all.
TEST_F(FindHoleOnTheMicroscope, CentringNeverEndsFartherFromTheSiteThanHalfTheShorterMeshVector) {
    struct Case {
        int32_t x;     // px, where every frame shows the hole
        bool centred;  // CenterHole's result
        double endX;   // px from the site where the stage ends
        size_t moves;  // stage sets
    };
    // Mesh vectors (50, 0) and (0, 50): the bound is 25 px.
    const Case cases[] = {
        {3, true, 3.0, 1},     // within 4 px at once
        {10, false, 0.0, 3},   // 10, 20, then 30 would pass the bound: back to the site
        {-16, false, 0.0, 2},  // -16, then -32: back
    };
    constexpr float kNmPerPixel = 100.0f;
    link.R11 = link.R22 = kNmPerPixel;
    link.R12 = link.R21 = 0.0f;
    for (const Case& c : cases) {
        const std::vector<uint8_t> frame = HoleFrame(c.x, 0, holes.Diameter / 2);
        holes.GrabFrame = [&frame](uint8_t* out) {
            std::copy(frame.begin(), frame.end(), out);
            return true;
        };
        rig.instrument.microscope().requests().clear();
        const double x0 = StageX(), y0 = StageY();
        EXPECT_EQ(holes.CenterHole(), c.centred) << c.x;
        const auto sets = rig.instrument.microscope().requests().temRequests(TEM_SET_STAGE_XY);
        EXPECT_EQ(sets.size(), c.moves) << c.x;
        for (const TemMessage& set : sets) {
            const double fromSite = std::hypot(set.value1 * 1e9 - x0, set.value2 * 1e9 - y0) / kNmPerPixel;
            EXPECT_LE(fromSite, 25.0 + 1e-3) << c.x;
        }
        EXPECT_NEAR((StageX() - x0) / kNmPerPixel, c.endX, 1e-3) << c.x;
        EXPECT_NEAR(StageY() - y0, 0.0, 1e-3) << c.x;
    }
}

// The stage calibrated from the live view, then hole to hole over the virtual grid with the true lattice
// vectors, each hole centred from the live view's frames.
TEST_F(FindHoleOnTheMicroscope, CalibratesThenVisitsAndCentresHoles) {
    ASSERT_NO_FATAL_FAILURE(StartLiveViewAndLink(tv, link));
    rig.BuildHoleMesh(holes, 3, 2);
    double worst = 0.0;
    int centred = 0;
    for (int hole = 0; hole < 6; ++hole) {
        ASSERT_TRUE(holes.Start());
        ASSERT_TRUE(holes.DoneEvent.Wait(kPatientRunMs));
        vmic::PixelOffset offset;
        if (!rig.instrument.microscope().holeOffsetTvPixels(offset)) continue;  // a site without a hole
        const double error = std::hypot(offset.x, offset.y);
        std::printf("hole %d (%d, %d): centred to (%.1f, %.1f) px\n", hole, holes.Holes()[hole].nCol,
                    holes.Holes()[hole].nRow, offset.x, offset.y);
        worst = std::max(worst, error);
        ++centred;
    }
    tv.IsRunning = 0;
    ASSERT_TRUE(tv.DoneEvent.Wait(kPatientRunMs));
    std::printf("hole centring: %d holes, largest error %.1f px\n", centred, worst);
    EXPECT_GE(centred, 4);
    EXPECT_LE(worst, 4.0);
}

// A collection over 5 x 5 sites of a grid with holes missing: each site is searched, centred from the live
// view and exposed, as a procedure does. A site without a hole is skipped as a bad hole, and only such a
// site: no empty site is exposed on carbon, no good hole is lost, and no hole is exposed twice.
class FindHoleCollection : public ::testing::TestWithParam<double> {};

TEST_P(FindHoleCollection, ExposesEveryHoleOnceAndSkipsEveryEmptySite) {
    std::mutex truthLock;
    std::vector<vmic::EmImageTruth> exposed;
    vmic::Config config;
    config.missingHoles = GetParam();
    VirtualRig rig{vmic::CameraServerOptions{.emTruth =
                                                 [&](const vmic::EmImageTruth& truth) {
                                                     std::lock_guard lock(truthLock);
                                                     exposed.push_back(truth);
                                                 }},
                   config};
    CFTVCam tv{rig.context};
    CFLinkStage link{rig.context};
    CFFindHole holes{rig.context};
    CFEMCam em{rig.context};
    for (CFunction* module : std::initializer_list<CFunction*>{&tv, &link, &holes, &em}) module->Init();
    em.RegionLeft = em.RegionTop = 1536;  // the centre of the sensor, binned to 256 x 256
    em.RegionRight = em.RegionBottom = 2559;
    em.BinX = em.BinY = 4;
    ASSERT_NO_FATAL_FAILURE(StartLiveViewAndLink(tv, link));
    rig.BuildHoleMesh(holes, 5, 5);

    // Which sites have a hole: the mesh walked once without centring, straight from the microscope's truth.
    vmic::Microscope& microscope = rig.instrument.microscope();
    const double startX = microscope.handle(vmic::TemRequest(TEM_GET_STAGE_X)).value1;
    const double startY = microscope.handle(vmic::TemRequest(TEM_GET_STAGE_Y)).value1;
    std::set<std::pair<int32_t, int32_t>> empty;
    for (const HolePosition& site : holes.Holes()) {
        ASSERT_TRUE(holes.GoNextHole());
        vmic::PixelOffset offset;
        if (!microscope.holeOffsetTvPixels(offset)) empty.insert({site.nCol, site.nRow});
    }
    microscope.handle(vmic::TemRequest(TEM_SET_STAGE_XY, startX, startY));
    holes.CurrentHole = holes.NextHole = 0;

    int steps = 0;
    for (;; ++steps) {
        ASSERT_LE(steps, 25);
        ASSERT_TRUE(holes.Start());
        ASSERT_TRUE(holes.DoneEvent.Wait(kPatientRunMs));
        if (holes.StopProcedure) break;  // past the last site
        tv.IsRunning = 0;                // the EM camera runs only while the live view is off
        ASSERT_TRUE(tv.DoneEvent.Wait(kPatientRunMs));
        ASSERT_TRUE(RunToEnd(em));
        ASSERT_TRUE(tv.Start());
    }
    tv.IsRunning = 0;
    ASSERT_TRUE(tv.DoneEvent.Wait(kPatientRunMs));

    std::lock_guard lock(truthLock);
    std::printf("%.0f %% missing: %zu empty sites of 25, %zu exposed, %zu skipped\n", 100 * GetParam(),
                empty.size(), exposed.size(), holes.BadHoleCount());
    std::set<std::pair<int32_t, int32_t>> skipped;
    for (const HolePosition& site : holes.BadHoles()) skipped.insert({site.nCol, site.nRow});
    EXPECT_EQ(skipped, empty);
    EXPECT_EQ(exposed.size() + holes.BadHoleCount(), 25u);
    std::set<std::pair<int64_t, int64_t>> seen;
    for (const auto& truth : exposed) {
        EXPECT_TRUE(truth.hole) << "an empty site exposed beside (" << truth.holeCol << ", " << truth.holeRow
                                << ")";
        EXPECT_TRUE(seen.insert({truth.holeCol, truth.holeRow}).second)
            << "hole (" << truth.holeCol << ", " << truth.holeRow << ") exposed twice";
    }
}

INSTANTIATE_TEST_SUITE_P(MissingHoles, FindHoleCollection, ::testing::Values(0.30, 0.03),
                         [](const auto& info) {
                             return info.param > 0.1 ? "ThirtyPercent" : "ThreePercent";
                         });

}  // namespace
