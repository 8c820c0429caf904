#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/vmic/TemRequest.h"
#include "support/VirtualRig.h"
#include "talmera4/core/FCenterBeam.h"
#include "talmera4/core/FTVCam.h"

namespace {

// A bright spot at (x right, y up) from the frame centre, drawn with cyclic distances so that the frame's
// cyclic correlation with a centred disc peaks exactly on the spot.
std::vector<uint8_t> SpotFrame(int32_t x, int32_t y) {
    std::vector<uint8_t> frame(512 * 512);
    auto cyclic = [](int32_t a, int32_t b) {
        const int32_t d = std::abs(a - b) % 512;
        return std::min(d, 512 - d);
    };
    const int32_t column = 256 + x, row = 256 - y;
    for (int32_t r = 0; r < 512; ++r) {
        for (int32_t c = 0; c < 512; ++c) {
            const double dc = cyclic(c, column), dr = cyclic(r, row);
            frame[static_cast<size_t>(r) * 512 + c] =
                static_cast<uint8_t>(250.0 * std::exp(-(dc * dc + dr * dr) / (2 * 120.0 * 120.0)));
        }
    }
    return frame;
}

class CenterBeamTest : public ::testing::Test {
protected:
    CenterBeamTest() { beam.Init(); }
    // Feeds the same frame on every grab.
    void Feed(int32_t x, int32_t y) {
        frame = SpotFrame(x, y);
        beam.GrabFrame = [this](uint8_t* out) {
            ++grabs;
            std::copy(frame.begin(), frame.end(), out);
            return true;
        };
    }
    std::vector<TemMessage> Sets() {
        return rig.instrument.microscope().requests().temRequests(TEM_SET_DIFF_BEAM_SHIFT);
    }

    VirtualRig rig;
    CFCenterBeam beam{rig.context};
    std::vector<uint8_t> frame;
    int grabs = 0;
};

TEST_F(CenterBeamTest, OffsetsAreLimitedToFiftyPixelsEitherWay) {
    const std::pair<PixelShift, PixelShift> cases[] = {{{30, 20}, {30, 20}},
                                                       {{120, 0}, {50, 0}},
                                                       {{-120, 0}, {-50, 0}},
                                                       {{0, -51}, {0, -50}},
                                                       {{50, 50}, {50, 50}}};
    for (auto [measured, applied] : cases) EXPECT_EQ(CFCenterBeam::LimitOffset(measured), applied);
}

TEST_F(CenterBeamTest, ShiftsTheBeamAgainstTheSpotOffsetAtMostTenTimes) {
    struct Case {
        int32_t x, y;
        double dx, dy;  // the applied offset
    };
    const Case cases[] = {{30, 20, 30, 20}, {120, 0, 50, 0}, {-120, 0, -50, 0}};
    for (const auto& c : cases) {
        rig.SetMicroscope(TEM_SET_DIFF_BEAM_SHIFT, 0.0);
        rig.instrument.microscope().handle(vmic::TemRequest(TEM_SET_DIFF_BEAM_SHIFT, 1e-5, -2e-5));
        rig.instrument.microscope().requests().clear();
        Feed(c.x, c.y);
        grabs = 0;
        beam.CenterBeam();
        const auto sets = Sets();
        // The fed spot never moves, so every iteration finds it again.
        ASSERT_EQ(sets.size(), 10u);
        EXPECT_EQ(grabs, 10);
        EXPECT_EQ(sets[0].value1, 1e-5 - c.dx * 8e-6 / 5);
        EXPECT_EQ(sets[0].value2, -2e-5 + c.dy * 8e-6 / 5);
    }
}

TEST_F(CenterBeamTest, OffsetWithinFourPixelsIsCorrectedOnceAndEndsTheRun) {
    Feed(4, 0);
    beam.CenterBeam();
    ASSERT_EQ(Sets().size(), 1u);
    EXPECT_EQ(grabs, 1);
}

TEST_F(CenterBeamTest, WithTheLiveViewOffTheRunSendsNothing) {
    CFTVCam tv(rig.context);
    tv.Init();
    ASSERT_TRUE(beam.Start());
    ASSERT_TRUE(beam.DoneEvent.Wait(kPatientRunMs));
    EXPECT_TRUE(rig.instrument.microscope().requests().entries().empty());
    EXPECT_TRUE(rig.log.Rows().empty());
}

// The beam spot of the virtual microscope's search view, moved off centre, is brought back by the real
// live view's frames. The centring takes the brightness centre of the frame; over the grid's empty area that
// is the beam's own centre, while the holes and carbon under the spot would pull it off by a few pixels.
TEST_F(CenterBeamTest, CentresTheSpotOfTheVirtualMicroscope) {
    CFTVCam tv(rig.context);
    tv.Init();
    beam.GrabFrame = [&tv](uint8_t* out) { return tv.GrabTVFrame(out); };
    const vmic::Config& config = rig.instrument.microscope().config();
    rig.instrument.microscope().handle(
        vmic::TemRequest(TEM_SET_STAGE_XY, config.emptyAreaX, config.emptyAreaY));
    rig.instrument.microscope().handle(vmic::TemRequest(TEM_SET_DIFF_BEAM_SHIFT, 40 * 1.6e-6, -25 * 1.6e-6));
    const vmic::PixelOffset before = rig.instrument.microscope().spotOffsetTvPixels();
    ASSERT_TRUE(tv.Start());
    ASSERT_TRUE(beam.Start());
    ASSERT_TRUE(beam.DoneEvent.Wait(kPatientRunMs));
    tv.IsRunning = 0;
    ASSERT_TRUE(tv.DoneEvent.Wait(kPatientRunMs));
    const vmic::PixelOffset after = rig.instrument.microscope().spotOffsetTvPixels();
    std::printf("beam centring: spot at (%.1f, %.1f) px, after %zu iterations at (%.1f, %.1f) px\n", before.x,
                before.y, Sets().size(), after.x, after.y);
    EXPECT_GT(std::hypot(before.x, before.y), 20.0);
    EXPECT_LE(std::hypot(after.x, after.y), 4.0);
}

}  // namespace
