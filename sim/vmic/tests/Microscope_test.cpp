/*
 * Drives the microscope through its TEM request handler. It covers the starting state, clamping of
 * the stage axes and rejection of NaN, and how defocus, stage height and tilt combine into the
 * true defocus. It also covers backlash and drift in the actual position as against the reported
 * one, blocking of the beam by the screen and the valves, the accepted low-dose modes, and the
 * echo of unknown commands.
 */
#include "sim/vmic/Microscope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "sim/vmic/SimCommands.h"
#include "sim/vmic/TemRequest.h"

namespace vmic {
namespace {

TemMessage Send(Microscope& microscope, int32_t command, double value1 = 0.0, double value2 = 0.0,
                int32_t mode = 0) {
    // The beam flag is always sent as 0.
    return microscope.handle(TemRequest(command, value1, value2, mode));
}

TEST(Microscope, StartsAtTheConfiguredState) {
    Microscope microscope;
    EXPECT_EQ(Send(microscope, TEM_GET_DEFOCUS).value1, -2e-6);
    // A reported defocus of -2e-6 m corresponds to a true defocus of +20000 angstroms in the
    // default config.
    EXPECT_DOUBLE_EQ(microscope.trueDefocusAngstrom(), 20000.0);
    EXPECT_EQ(Send(microscope, TEM_GET_LOW_DOSE_MODE).mode, 0);
    EXPECT_TRUE(microscope.snapshot().beamOnCamera);
}

struct LimitCase {
    int32_t set, get;
    double requested, expected;
};

class StageLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(StageLimits, StopTheStageAtTheEnd) {
    const LimitCase c = GetParam();
    Microscope microscope;
    Send(microscope, c.set, c.requested);
    EXPECT_EQ(Send(microscope, c.get).value1, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Axes, StageLimits,
                         ::testing::Values(LimitCase{TEM_SET_STAGE_X, TEM_GET_STAGE_X, 2e-3, 1e-3},
                                           LimitCase{TEM_SET_STAGE_Y, TEM_GET_STAGE_Y, -5e-3, -1e-3},
                                           LimitCase{TEM_SET_STAGE_Z, TEM_GET_STAGE_Z, 1e-3, 0.375e-3},
                                           LimitCase{TEM_SET_STAGE_ALPHA, TEM_GET_STAGE_ALPHA, -75.0, -70.0},
                                           LimitCase{TEM_SET_STAGE_X, TEM_GET_STAGE_X,
                                                     std::numeric_limits<double>::quiet_NaN(), 0.0}));

TEST(Microscope, DefocusAndHeightMakeTheTrueDefocus) {
    Config config;
    config.zEucentric = 1e-6;
    Microscope microscope(config);
    Send(microscope, TEM_SET_DEFOCUS, -1.5e-6);
    Send(microscope, TEM_SET_STAGE_Z, 0.5e-6);
    // The height from eucentric is stage Z minus zEucentric: 0.5e-6 - 1e-6.
    EXPECT_NEAR(microscope.zFromEucentric(), -0.5e-6, 1e-15);
    // A defocus setting of -1.5e-6 m gives 15000 angstroms, and the stage 0.5 micrometres below
    // eucentric adds 5000.
    EXPECT_NEAR(microscope.trueDefocusAngstrom(), 20000.0, 1e-6);
    Send(microscope, TEM_SET_STAGE_ALPHA, 60.0);  // the tilted plane meets the axis twice as far away
    // cos 60 degrees is 0.5, so the height term doubles to 10000 and the total becomes 15000 +
    // 10000.
    EXPECT_NEAR(microscope.trueDefocusAngstrom(), 25000.0, 1e-6);
    Send(microscope, TEM_RESET_DEFOCUS);
    // Only the 10000 from height and tilt remains, so the reset zeroes the defocus setting.
    EXPECT_NEAR(microscope.trueDefocusAngstrom(), 10000.0, 1e-6);
}

TEST(Microscope, BacklashLagsAgainstTheLastMove) {
    Config config;
    config.backlashX = 50e-9;
    Microscope microscope(config);
    Send(microscope, TEM_SET_STAGE_X, 1e-6);
    // The move up from 0 lags 50 nm short, at 0.95e-6.
    EXPECT_NEAR(microscope.actualStageX(), 1e-6 - 50e-9, 1e-15);
    Send(microscope, TEM_SET_STAGE_X, 0.5e-6);
    // The move down puts the lag on the other side, at 0.55e-6.
    EXPECT_NEAR(microscope.actualStageX(), 0.5e-6 + 50e-9, 1e-15);
    EXPECT_EQ(Send(microscope, TEM_GET_STAGE_X).value1, 0.5e-6);  // the TEM reports the commanded value
    // The simulator-only request reports the lagging position that actualStageX gives.
    EXPECT_EQ(Send(microscope, SIM_GET_ACTUAL_STAGE_XY).value1, microscope.actualStageX());
}

TEST(Microscope, DriftAddsUpAfterAMoveToItsLimit) {
    Config config;
    config.driftY = 2e-9;  // metres per second
    config.driftSeconds = 0.05;
    Microscope microscope(config);
    Send(microscope, TEM_SET_STAGE_Y, 1e-6);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past the drift's end
    // Drift stops after driftSeconds, so the offset is 2e-9 * 0.05 = 1e-10 m despite the 100 ms
    // wait.
    EXPECT_NEAR(microscope.actualStageY(), 1e-6 + 2e-9 * 0.05, 1e-18);
    EXPECT_EQ(Send(microscope, TEM_GET_STAGE_Y).value1, 1e-6);
}

TEST(Microscope, BeamReachesTheCameraOnlyWhenNothingBlocksIt) {
    Microscope microscope;
    for (auto [block, unblock] :
         {std::pair{TEM_LOWER_SCREEN, TEM_LIFT_SCREEN}, {TEM_CLOSE_COL_VALVES, TEM_OPEN_COL_VALVES}}) {
        Send(microscope, block);
        EXPECT_FALSE(microscope.snapshot().beamOnCamera);
        // The optics reply's flag mirrors beamOnCamera.
        EXPECT_EQ(Send(microscope, SIM_GET_OPTICS).flag, 0);
        Send(microscope, unblock);
        EXPECT_TRUE(microscope.snapshot().beamOnCamera);
    }
}

TEST(Microscope, LowDoseModeTakesOnlyItsFourValues) {
    Microscope microscope;
    Send(microscope, TEM_SET_LOW_DOSE_MODE, 0, 0, 2);
    Send(microscope, TEM_SET_LOW_DOSE_MODE, 0, 0, 7);
    Send(microscope, TEM_SET_LOW_DOSE_MODE, 0, 0, -1);
    // Modes 7 and -1 are ignored, so the earlier 2 remains.
    EXPECT_EQ(Send(microscope, TEM_GET_LOW_DOSE_MODE).mode, 2);
}

TEST(Microscope, UnknownCodesAreEchoed) {
    Microscope microscope;
    const TemMessage reply = Send(microscope, 77, 1.25, -3.0, 9);
    // The reply returns the command, values and mode unchanged.
    EXPECT_EQ(reply.command, 77);
    EXPECT_EQ(reply.value1, 1.25);
    EXPECT_EQ(reply.mode, 9);
}

}  // namespace
}  // namespace vmic
