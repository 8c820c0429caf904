/*
 * Tests how move requests gather in the shared ModuleContext and how a move thread uses them.
 * RequestMove adds each relative stage or beam step to its own field under MoveRequestLock, keeps
 * only the latest tilt target, sets MoveEvent, and refuses any value that is not finite with an
 * Error row. MovesPending is checked before and after StartMoveThread, which must be paired with
 * EndMoveThread. A ribbon command bound by BindMoveCommands starts a manual calibration. The
 * fixture's RecordingLog collects every logged row, so tests can check each row's channel and
 * text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "talmera4/console/MoveThread.h"
#include "talmera4/console/RibbonLayout.h"
#include "talmera4/core/FLinkStage.h"
#include "talmera4/core/TemClient.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

class MoveRequestTest : public ::testing::Test {
protected:
    // Points the context's log at the recording log before any call, so every row a test triggers
    // lands in log.Rows().
    MoveRequestTest() { context.Log = &log; }
    // Copies the request under MoveRequestLock, the lock that the request calls and the move
    // thread also take, so the copy is never half-updated.
    MoveRequestData Pending() {
        std::lock_guard lock(context.MoveRequestLock);
        return context.MoveRequest;
    }
    // Builds a request with only the named field set and every other field left at its default,
    // which the tests below expect to be zero with no tilt.
    MoveRequestData Step(double MoveRequestData::*field, double value) {
        MoveRequestData move;
        move.*field = value;
        return move;
    }

    // Declared before context, so it is destroyed after the context that points at it.
    RecordingLog log;
    ModuleContext context;
};

TEST_F(MoveRequestTest, EveryRelativeMoveAddsUpAlongItsOwnField) {
    double MoveRequestData::*const fields[] = {&MoveRequestData::stageDX, &MoveRequestData::stageDY,
                                               &MoveRequestData::stageDZ, &MoveRequestData::beamDX,
                                               &MoveRequestData::beamDY};
    // For each field the request is cleared, then 5e-7 + 5e-7 - 2e-7 = 8e-7 is added, and the
    // other four fields must stay 0, so no step leaks into another field.
    for (size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(i);
        {
            std::lock_guard lock(context.MoveRequestLock);
            // Clears the previous field's total so that each round starts from an empty request.
            context.MoveRequest = {};
        }
        for (double step : {5e-7, 5e-7, -2e-7}) ASSERT_TRUE(RequestMove(context, Step(fields[i], step)));
        const MoveRequestData request = Pending();
        for (size_t j = 0; j < std::size(fields); ++j) {
            EXPECT_DOUBLE_EQ(request.*fields[j], i == j ? 8e-7 : 0.0) << j;
        }
    }
}

TEST_F(MoveRequestTest, RelativeMovesAddUpAndTheLatestTiltTargetHolds) {
    ASSERT_TRUE(RequestMove(context, Step(&MoveRequestData::stageDX, 5e-7)));
    ASSERT_TRUE(RequestMove(context, Step(&MoveRequestData::stageDX, 5e-7)));
    ASSERT_TRUE(RequestMove(context, Step(&MoveRequestData::stageDZ, -2e-7)));
    ASSERT_TRUE(RequestMove(context, Step(&MoveRequestData::beamDY, 1e-8)));
    MoveRequestData request = Pending();
    EXPECT_DOUBLE_EQ(request.stageDX, 1e-6);
    EXPECT_DOUBLE_EQ(request.stageDZ, -2e-7);
    EXPECT_DOUBLE_EQ(request.beamDY, 1e-8);
    EXPECT_FALSE(request.tilt);  // moves are no tilt
    EXPECT_TRUE(context.MoveEvent.IsSet());

    // A tilt replaces the pending tilt target instead of adding to it: 30 and then -12.5 leaves
    // -12.5, while the stage sum of 1e-6 is kept.
    MoveRequestData tilt;
    tilt.tilt = true;
    tilt.tiltTarget = 30.0;
    ASSERT_TRUE(RequestMove(context, tilt));
    tilt.tiltTarget = -12.5;
    ASSERT_TRUE(RequestMove(context, tilt));
    request = Pending();
    EXPECT_TRUE(request.tilt);
    EXPECT_DOUBLE_EQ(request.tiltTarget, -12.5);
    EXPECT_DOUBLE_EQ(request.stageDX, 1e-6);
    EXPECT_TRUE(log.Rows().empty());
}

TEST_F(MoveRequestTest, AValueThatIsNotFiniteIsRefusedAndLeavesTheRequest) {
    ASSERT_TRUE(RequestMove(context, Step(&MoveRequestData::stageDY, 1e-6)));
    // Resets the event, so the final check shows that a refused request never sets it.
    context.MoveEvent.Reset();
    // Each bad value is tried on stageDX and, negated, on tiltTarget: two values times two fields
    // gives four refused calls and four Error rows.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(RequestMove(context, Step(&MoveRequestData::stageDX, bad)));
        EXPECT_FALSE(RequestMove(context, Step(&MoveRequestData::tiltTarget, -bad)));
    }
    const MoveRequestData request = Pending();
    EXPECT_DOUBLE_EQ(request.stageDX, 0.0);
    EXPECT_DOUBLE_EQ(request.stageDY, 1e-6);
    EXPECT_FALSE(request.tilt);
    EXPECT_FALSE(context.MoveEvent.IsSet());
    ASSERT_EQ(log.Rows().size(), 4u);
    EXPECT_EQ(log.Rows()[0].channel, "Error");
    EXPECT_EQ(log.Rows()[0].text, "A move by a value that is not a finite number is not sent.");
}

TEST_F(MoveRequestTest, AMoveIsPendingUntilTheThreadHasCarriedItOut) {
    EXPECT_FALSE(MovesPending(context));
    ASSERT_TRUE(RequestMove(context, Step(&MoveRequestData::stageDX, 1e-6)));
    // Nothing carries the move out, so a request alone does not count as pending.
    EXPECT_FALSE(MovesPending(context));  // no thread runs to carry it out
    // A TEM client with nothing behind it, whose command lock the test holds: the thread cannot finish a move
    // before the test lets it.
    CTemClient tem;
    tem.CommandPort = 1;
    context.Tem = &tem;
    // While the test holds CommandLock, the started thread cannot complete a move, which keeps
    // both requests below pending.
    std::unique_lock temBusy(tem.CommandLock);
    win::Thread thread;
    StartMoveThread(context, thread);
    EXPECT_FALSE(MovesPending(context));  // the thread starts on an empty request
    ASSERT_TRUE(RequestMove(context, Step(&MoveRequestData::stageDX, 1e-6)));
    ASSERT_TRUE(RequestMove(context, Step(&MoveRequestData::stageDZ, 1e-6)));
    EXPECT_TRUE(MovesPending(context));
    temBusy.unlock();
    // Once the lock is released, the thread works off the requests until MovesPending turns false.
    EXPECT_TRUE(WaitUntil([&] { return !MovesPending(context); }));
    // Both moves were tried (no TEM server answers, so each fails at its first read) before the count caught
    // up.
    std::vector<std::string> errors;
    for (const auto& row : log.Rows()) errors.push_back(row.text);
    EXPECT_EQ(errors, (std::vector<std::string>{"Failed to move the stage: TEM command 1 failed.",
                                                "Failed to move the stage in Z: TEM command 3 failed."}));
    // Ends the thread before the local tem, which context.Tem points at, goes out of scope.
    EndMoveThread(context, thread);
}

TEST_F(MoveRequestTest, StartManualCalibWaitsForTheXAxisClick) {
    // The press sets ManualStep to 1 and logs a single Result row, but requests no move, so
    // MoveEvent stays unset.
    CFLinkStage link(context);
    link.Init();
    ui::Ribbon ribbon;
    LoadRibbon(ribbon);
    BindMoveCommands(ribbon, context);
    ASSERT_EQ(ribbon.Press(ID_RIBCAL_TOSCREENMANUAL), ui::RibbonPress::Ran);
    EXPECT_EQ(link.ManualStep, 1);
    ASSERT_EQ(log.Rows().size(), 1u);
    EXPECT_EQ(log.Rows()[0].channel, "Result");
    EXPECT_EQ(log.Rows()[0].text, "Start manual calibration. Calibrate X axis first.");
    EXPECT_FALSE(context.MoveEvent.IsSet());
}

}  // namespace
