/*
 * Checks the exact command-port requests that the move thread sends for each ribbon move button on
 * the virtual microscope, along with any message boxes and Error log rows. The fixture sets stage,
 * tilt and beam shift to known values, binds the ribbon's move commands to the rig's context and
 * starts the move thread. SentFor runs an action, then queues a tilt to a marker angle and cuts
 * the marker's two requests off the end, leaving only what the action sent. Slow replies and a
 * held client lock show how queued presses combine and what ending the thread does to them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/MessageBox.h"
#include "platform/win/Thread.h"
#include "support/VirtualRig.h"
#include "talmera4/console/ImageWnd.h"
#include "talmera4/console/MoveThread.h"
#include "talmera4/console/RibbonLayout.h"
#include "talmera4/core/FLinkStage.h"
#include "talmera4/core/FTVCam.h"
#include "testsupport/WaitUntil.h"

namespace {

constexpr double kX0 = 1e-6, kY0 = -2e-6, kZ0 = 3e-7;  // metres
constexpr double kBeamX0 = 0.25, kBeamY0 = -0.125;
constexpr double kTilt0 = 10.0;       // degrees
// This is far more than a tenth of a degree from kTilt0, so the marker tilt sends its set whenever
// the stage stands at kTilt0.
constexpr double kMarkerTilt = 33.0;  // degrees, the tilt that closes each action's requests

// A request as the client sends it: gets carry no values.
struct Sent {
    int32_t command;
    double value1 = 0.0, value2 = 0.0;
};

// The stage-move thread and the ribbon's move commands on the virtual microscope, which stands at known
// stage, beam-shift and tilt values; the image window for the clicks, with the live view's running flag
// raised by hand (the clicks need no frames).
class MovesOnTheMicroscope : public ::testing::Test {
protected:
    // The move thread is started last, after the microscope holds the start values that the
    // expected targets are computed from.
    MovesOnTheMicroscope() {
        link.Init();
        wnd.Init();
        LoadRibbon(ribbon);
        BindMoveCommands(ribbon, rig.context);
        rig.SetMicroscope(TEM_SET_STAGE_X, kX0);
        rig.SetMicroscope(TEM_SET_STAGE_Y, kY0);
        rig.SetMicroscope(TEM_SET_STAGE_Z, kZ0);
        rig.SetMicroscope(TEM_SET_STAGE_ALPHA, kTilt0);
        rig.instrument.microscope().handle(vmic::TemRequest(TEM_SET_BEAM_SHIFT, kBeamX0, kBeamY0));
        StartMoveThread(rig.context, moveThread);
    }
    // Tests that end the thread themselves make this a second end.
    ~MovesOnTheMicroscope() override {
        EndMoveThread(rig.context, moveThread);
        tv.IsRunning = 0;
    }

    // The requests on the TEM server's command port, in order.
    std::vector<TemMessage> CommandRequests() {
        // Requests on other ports are left out, so only the command sequence is compared.
        std::vector<TemMessage> sent;
        for (const auto& entry : rig.instrument.microscope().requests().entries()) {
            if (entry.port == rig.instrument.temCommandPort())
                sent.push_back(std::get<TemMessage>(entry.request));
        }
        return sent;
    }
    // What the action makes the thread send. A tilt to a marker angle follows it; tilts come last in a
    // wake-up, so everything before the marker's two requests belongs to the action.
    std::vector<TemMessage> SentFor(const std::function<void()>& action, size_t expected) {
        // expected only gates the first wait. A stage move sends three requests, so an expected of
        // 1 just ensures the move has begun before the marker is queued.
        action();
        EXPECT_TRUE(WaitUntil([&] { return CommandRequests().size() >= expected; }));
        MoveRequestData marker;
        marker.tilt = true;
        marker.tiltTarget = kMarkerTilt;
        EXPECT_TRUE(RequestMove(rig.context, marker));
        EXPECT_TRUE(WaitUntil([&] {
            const auto sent = CommandRequests();
            return !sent.empty() && sent.back().command == TEM_SET_STAGE_ALPHA &&
                   sent.back().value1 == kMarkerTilt;
        }));
        std::vector<TemMessage> sent = CommandRequests();
        EXPECT_GE(sent.size(), 2u);
        if (sent.size() < 2) return sent;
        // The marker's tilt sends a read of the angle and then its set, so the second-to-last
        // request must be that read; both are dropped.
        EXPECT_EQ(sent[sent.size() - 2].command, TEM_GET_STAGE_ALPHA);
        sent.resize(sent.size() - 2);
        return sent;
    }
    void ExpectSent(const std::vector<TemMessage>& sent, const std::vector<Sent>& expected,
                    const std::string& what) {
        // A size mismatch returns from this helper only; the calling test continues with its later
        // checks.
        ASSERT_EQ(sent.size(), expected.size()) << what;
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].command, expected[i].command) << what << " #" << i;
            EXPECT_DOUBLE_EQ(sent[i].value1, expected[i].value1) << what << " #" << i;
            EXPECT_DOUBLE_EQ(sent[i].value2, expected[i].value2) << what << " #" << i;
        }
    }
    std::vector<RecordingLog::Row> Errors() const {
        std::vector<RecordingLog::Row> errors;
        for (const auto& row : rig.log.Rows()) {
            if (row.channel == "Error") errors.push_back(row);
        }
        return errors;
    }
    double StageX() { return rig.instrument.microscope().actualStageX(); }
    double StageY() { return rig.instrument.microscope().actualStageY(); }

    VirtualRig rig;
    CFTVCam tv{rig.context};
    CFLinkStage link{rig.context};
    CImageWnd wnd{rig.context};
    ui::Ribbon ribbon;
    win::Thread moveThread;
};

struct Press {
    const char* what;
    int id;
    int edit;  // 0: none changed
    const char* text;
    std::vector<Sent> expected;
};

void PrintTo(const Press& c, std::ostream* out) {
    *out << c.what;
}

class MoveButtons : public MovesOnTheMicroscope, public ::testing::WithParamInterface<Press> {};

TEST_P(MoveButtons, SendExactlyTheirRequests) {
    const Press& press = GetParam();
    // With edit 0 the press uses the step already in the ribbon.
    if (press.edit != 0) {
        ASSERT_TRUE(ribbon.SetEditText(press.edit, press.text));
    }
    // The calibrate and recover buttons move by this distance, which is kDistance in their
    // expected targets.
    link.Distance = 1500;
    win::MessageBoxRecorder boxes;
    const auto sent =
        SentFor([&] { EXPECT_EQ(ribbon.Press(press.id), ui::RibbonPress::Ran); }, press.expected.size());
    ExpectSent(sent, press.expected, press.what);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(Errors().empty());
}

// kStep and kDistance are the 500 nm and 1500 nm stage moves expressed in metres, the unit of the
// stage values. kBeamStep is what an unedited beam press adds to the beam shift.
const double kStep = 500.0 / 1e9, kBeamStep = 10.0 / 1e9, kDistance = 1500.0 / 1e9;

// Each case lists the bare reads, then the set with its target. For example, StageLeft sets (1e-6
// - 5e-7, -2e-6) = (5e-7, -2e-6). Tilt targets are written as floats, so the double sent must
// equal the float-rounded angle. An angle of 10.05 is within a tenth of the current 10, so only
// the read is sent. A zero step sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Ribbon, MoveButtons,
    ::testing::Values(
        Press{"StageLeft", ID_RIBFUNC_STAGEL, 0, "", {{1}, {2}, {7, kX0 - kStep, kY0}}},
        Press{"StageRight", ID_RIBFUNC_STAGER, 0, "", {{1}, {2}, {7, kX0 + kStep, kY0}}},
        Press{"StageUp", ID_RIBFUNC_STAGEU, 0, "", {{1}, {2}, {7, kX0, kY0 + kStep}}},
        Press{"StageDown", ID_RIBFUNC_STAGED, 0, "", {{1}, {2}, {7, kX0, kY0 - kStep}}},
        Press{"StageStep1250",
              ID_RIBFUNC_STAGER,
              ID_RIBFUNC_STAGEMOVESTEP,
              "1250",
              {{1}, {2}, {7, kX0 + 1250.0 / 1e9, kY0}}},
        Press{"StageStepZeroSendsNothing", ID_RIBFUNC_STAGEL, ID_RIBFUNC_STAGEMOVESTEP, "0", {}},
        Press{"ZUp", ID_RIBFUNC_STAGEZUP, 0, "", {{3}, {8, kZ0 + kStep}}},
        Press{"ZDown", ID_RIBFUNC_STAGEZDOWN, ID_RIBFUNC_STAGEZSTEP, "200", {{3}, {8, kZ0 - 200.0 / 1e9}}},
        Press{"BeamLeft", ID_RIBFUNC_BEAML, 0, "", {{40}, {41}, {39, kBeamX0 - kBeamStep, kBeamY0}}},
        Press{"BeamRight", ID_RIBFUNC_BEAMR, 0, "", {{40}, {41}, {39, kBeamX0 + kBeamStep, kBeamY0}}},
        Press{"BeamUp", ID_RIBFUNC_BEAMU, 0, "", {{40}, {41}, {39, kBeamX0, kBeamY0 + kBeamStep}}},
        Press{"BeamDown", ID_RIBFUNC_BEAMD, 0, "", {{40}, {41}, {39, kBeamX0, kBeamY0 - kBeamStep}}},
        Press{"Tilt69_9", ID_RIBFUNC_STAGETILT, ID_RIBFUNC_STAGETILTANGLE, "69.9", {{4}, {9, 69.9f}}},
        Press{"TiltMinus69_9", ID_RIBFUNC_STAGETILT, ID_RIBFUNC_STAGETILTANGLE, "-69.9", {{4}, {9, -69.9f}}},
        Press{"TiltWithinATenthSendsNoTilt", ID_RIBFUNC_STAGETILT, ID_RIBFUNC_STAGETILTANGLE, "10.05", {{4}}},
        Press{"TiltReset", ID_RIBFUNC_STAGETILTRESET, 0, "", {{4}, {9, 0.0}}},
        Press{"CalibratePlusX", ID_RIBCAL_TOSCREENMX, 0, "", {{1}, {2}, {7, kX0 + kDistance, kY0}}},
        Press{"CalibratePlusY", ID_RIBCAL_TOSCREENMY, 0, "", {{1}, {2}, {7, kX0, kY0 + kDistance}}},
        Press{"RecoverPlusX", ID_RIBCAL_TOSCREENRX, 0, "", {{1}, {2}, {7, kX0 - kDistance, kY0}}},
        Press{"RecoverPlusY", ID_RIBCAL_TOSCREENRY, 0, "", {{1}, {2}, {7, kX0, kY0 - kDistance}}}),
    [](const auto& info) { return std::string(info.param.what); });

// Each angle is refused before any request is sent and shows exactly one box; -1e3 shows that the
// limit applies to the magnitude.
TEST_F(MovesOnTheMicroscope, TiltsOfSeventyDegreesOrMoreAreRefusedWithTheBox) {
    for (const char* angle : {"70", "-70", "85", "-1e3"}) {
        win::MessageBoxRecorder boxes;
        ASSERT_TRUE(ribbon.SetEditText(ID_RIBFUNC_STAGETILTANGLE, angle));
        const auto sent = SentFor([&] { ribbon.Press(ID_RIBFUNC_STAGETILT); }, 0);
        EXPECT_TRUE(sent.empty()) << angle;
        ASSERT_EQ(boxes.Shown().size(), 1u) << angle;
        EXPECT_EQ(boxes.Shown()[0].text, "You can NOT tilt more than 70 degree.");
        // Clearing removes this loop's marker requests, which would otherwise end the next marker
        // wait at once. If the stage stayed at 33 degrees, the next marker would send only its
        // read.
        rig.instrument.microscope().requests().clear();
        rig.SetMicroscope(TEM_SET_STAGE_ALPHA, kTilt0);  // away from the marker again
    }
}

// A step that is not a number sends nothing, not even the reads, and logs exactly one Error row.
TEST_F(MovesOnTheMicroscope, AnEditThatIsNotANumberSendsNothing) {
    ASSERT_TRUE(ribbon.SetEditText(ID_RIBFUNC_STAGEMOVESTEP, "nan"));
    EXPECT_TRUE(SentFor([&] { ribbon.Press(ID_RIBFUNC_STAGER); }, 0).empty());
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].text.find("32795"), std::string::npos) << Errors()[0].text;
}

// A step beyond the whole travel cannot be meant: refused with a line naming the edit; the largest step
// that fits is sent.
TEST_F(MovesOnTheMicroscope, AStepBeyondTheRangeSendsNothingAndNamesTheEdit) {
    // The limits lie between each accepted and refused pair: a stage step of 2000000 nm is sent
    // but -2000001 is refused, and a Z step of 750000 is sent but 750001 is refused.
    const struct {
        int edit, button;
        const char* text;
        bool sent;
    } cases[] = {
        {ID_RIBFUNC_STAGEMOVESTEP, ID_RIBFUNC_STAGER, "1e30", false},
        {ID_RIBFUNC_STAGEMOVESTEP, ID_RIBFUNC_STAGED, "-2000001", false},
        {ID_RIBFUNC_STAGEMOVESTEP, ID_RIBFUNC_STAGEL, "2000000", true},
        {ID_RIBFUNC_STAGEZSTEP, ID_RIBFUNC_STAGEZUP, "750001", false},
        {ID_RIBFUNC_STAGEZSTEP, ID_RIBFUNC_STAGEZDOWN, "750000", true},
        {ID_RIBFUNC_BEAMSTEP, ID_RIBFUNC_BEAMU, "3e38", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(ribbon.SetEditText(c.edit, c.text));
        // Earlier cases add rows, so the count is taken first. A refused case must add exactly one
        // row naming the edit's id; an accepted case adds none.
        const size_t errors = Errors().size();
        rig.instrument.microscope().requests().clear();
        // An expected of 1 waits only for an accepted move to begin.
        const auto sent = SentFor([&] { ribbon.Press(c.button); }, c.sent ? 1 : 0);
        EXPECT_EQ(sent.empty(), !c.sent);
        if (c.sent) {
            EXPECT_EQ(Errors().size(), errors);
        } else {
            ASSERT_EQ(Errors().size(), errors + 1);
            EXPECT_NE(Errors().back().text.find(std::to_string(c.edit)), std::string::npos)
                << Errors().back().text;
        }
        rig.SetMicroscope(TEM_SET_STAGE_ALPHA, kTilt0);  // away from the marker again
    }
}

// The live-view flag and a linked matrix with 80 on its diagonal are set by hand. This click must
// still send nothing and log a 0 nm move.
TEST_F(MovesOnTheMicroscope, AClickAtTheCentreMovesNothingAndTiltsNothing) {
    tv.IsRunning = 1;
    link.IsLinked = 1;
    link.R11 = link.R22 = 80.0f;
    const auto sent = SentFor([&] { rig.context.ImageWindow.Click(ui::MouseButton::Left, 256, 256); }, 0);
    EXPECT_TRUE(sent.empty());
    ASSERT_FALSE(rig.log.Rows().empty());
    EXPECT_EQ(rig.log.Rows().front().text, "Stage is moved 0 nm");
}

// failing is the command the microscope is made to fail; sent lists every command-port request
// expected, ending with the failed one.
struct Failing {
    const char* what;
    int id;
    int32_t failing;
    std::vector<int32_t> sent;
    const char* error;
};

void PrintTo(const Failing& c, std::ostream* out) {
    *out << c.what;
}

class FailedMoves : public MovesOnTheMicroscope, public ::testing::WithParamInterface<Failing> {};

TEST_P(FailedMoves, SendNothingAfterAFailedGetAndLogAnError) {
    const Failing& c = GetParam();
    rig.instrument.microscope().faults().failCommand(c.failing);
    ASSERT_EQ(ribbon.Press(c.id), ui::RibbonPress::Ran);
    ASSERT_TRUE(WaitUntil([&] { return !Errors().empty(); }));
    EndMoveThread(rig.context, moveThread);  // joined: whatever the move sends is in the log
    std::vector<int32_t> sent;
    for (const TemMessage& m : CommandRequests()) sent.push_back(m.command);
    // The sequence stops at the failed command: after a failed read its set never goes out, and a
    // failed set is the last request.
    EXPECT_EQ(sent, c.sent);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].text, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Ribbon, FailedMoves,
    ::testing::Values(
        Failing{"GetX", ID_RIBFUNC_STAGER, 1, {1}, "Failed to move the stage: TEM command 1 failed."},
        Failing{"GetY", ID_RIBFUNC_STAGER, 2, {1, 2}, "Failed to move the stage: TEM command 2 failed."},
        Failing{"SetXY", ID_RIBFUNC_STAGER, 7, {1, 2, 7}, "Failed to move the stage: TEM command 7 failed."},
        Failing{"GetZ", ID_RIBFUNC_STAGEZUP, 3, {3}, "Failed to move the stage in Z: TEM command 3 failed."},
        Failing{
            "GetBeamY", ID_RIBFUNC_BEAMR, 41, {40, 41}, "Failed to shift the beam: TEM command 41 failed."},
        Failing{
            "GetTilt", ID_RIBFUNC_STAGETILTRESET, 4, {4}, "Failed to tilt the stage: TEM command 4 failed."}),
    [](const auto& info) { return std::string(info.param.what); });

// Presses while the first move is under way add up, along either axis: after the first press, two more the
// same way and one back come to two steps in all (were the last press to replace the others, none).
TEST_F(MovesOnTheMicroscope, PressesDuringASlowMoveAddUpAlongEachAxis) {
    const struct {
        const char* axis;
        int forward, back;
    } cases[] = {{"X", ID_RIBFUNC_STAGER, ID_RIBFUNC_STAGEL}, {"Y", ID_RIBFUNC_STAGEU, ID_RIBFUNC_STAGED}};
    // Delayed replies keep the first move open long enough for the next three presses to queue
    // behind it.
    rig.instrument.microscope().faults().delayReplies(std::chrono::milliseconds(500));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.axis);
        rig.instrument.microscope().requests().clear();
        const auto position = [&] { return c.axis[0] == 'X' ? StageX() : StageY(); };
        const double start = position();
        ASSERT_EQ(ribbon.Press(c.forward), ui::RibbonPress::Ran);
        ASSERT_TRUE(WaitUntil([&] { return !CommandRequests().empty(); }));  // the first move is under way
        ribbon.Press(c.forward);
        ribbon.Press(c.forward);
        ribbon.Press(c.back);
        // The first press plus the queued +1, +1 and -1 comes to 2 steps; for X that is 1e-6 + 2 *
        // 5e-7 = 2e-6.
        const double target = start + 2 * kStep;
        ASSERT_TRUE(WaitUntil([&] { return !MovesPending(rig.context); }));  // every press carried out
        EXPECT_NEAR(position(), target, 1e-12);
        EXPECT_LE(rig.instrument.microscope().requests().temRequests(TEM_SET_STAGE_XY).size(), 4u);
    }
    EndMoveThread(rig.context, moveThread);
    // The Y case leaves X where the X case put it, so each axis ends 2 steps from its start value.
    EXPECT_NEAR(StageX(), kX0 + 2 * kStep, 1e-12);
    EXPECT_NEAR(StageY(), kY0 + 2 * kStep, 1e-12);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(MovesOnTheMicroscope, XThenZDuringASlowMoveDoesBothInOrder) {
    rig.instrument.microscope().faults().delayReplies(std::chrono::milliseconds(500));
    ASSERT_EQ(ribbon.Press(ID_RIBFUNC_STAGEU), ui::RibbonPress::Ran);
    ASSERT_TRUE(WaitUntil([&] { return !CommandRequests().empty(); }));
    // Both wait for the Y move and are taken together.
    ribbon.Press(ID_RIBFUNC_STAGER);
    ribbon.Press(ID_RIBFUNC_STAGEZUP);
    // Eight requests are expected: three for Y, three for X, then two for Z, in press order.
    ASSERT_TRUE(WaitUntil([&] { return CommandRequests().size() >= 8; }));
    EndMoveThread(rig.context, moveThread);
    std::vector<int32_t> sent;
    for (const TemMessage& m : CommandRequests()) sent.push_back(m.command);
    EXPECT_EQ(sent, (std::vector<int32_t>{1, 2, 7, 1, 2, 7, 3, 8}));
    EXPECT_NEAR(StageX(), kX0 + kStep, 1e-12);
    EXPECT_NEAR(rig.instrument.microscope().actualStageY(), kY0 + kStep, 1e-12);
    EXPECT_NEAR(rig.instrument.microscope().requests().temRequests(TEM_SET_STAGE_Z).back().value1,
                kZ0 + kStep, 1e-15);
}

TEST_F(MovesOnTheMicroscope, EndingDuringAMoveFinishesItAndSendsNothingFurther) {
    // The move thread's TEM requests wait while the test holds the client's lock.
    std::unique_lock temBusy(rig.tem.CommandLock);
    ASSERT_EQ(ribbon.Press(ID_RIBFUNC_STAGER), ui::RibbonPress::Ran);
    // When stageDX reads 0 under MoveRequestLock, the thread has taken the first request and is
    // blocked sending it.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(rig.context.MoveRequestLock);
        return rig.context.MoveRequest.stageDX == 0.0;  // taken by the thread
    }));
    ribbon.Press(ID_RIBFUNC_STAGER);
    ribbon.Press(ID_RIBFUNC_STAGEZUP);
    // EndMoveThread waits for the blocked thread, so it runs on a separate thread. The lock is
    // released only after MoveThreadRunning has dropped to 0.
    std::thread closing([&] { EndMoveThread(rig.context, moveThread); });
    ASSERT_TRUE(WaitUntil([&] { return rig.context.MoveThreadRunning == 0; }));
    temBusy.unlock();
    closing.join();
    std::vector<int32_t> sent;
    for (const TemMessage& m : CommandRequests()) sent.push_back(m.command);
    // Only the first move reaches the microscope; the X and Z presses queued behind it are never
    // sent.
    EXPECT_EQ(sent, (std::vector<int32_t>{1, 2, 7}));
    EXPECT_NEAR(StageX(), kX0 + kStep, 1e-12);
}

// The fixture already started the thread. Ending, starting twice and ending again with no request
// in between must leave no entry on any port.
TEST_F(MovesOnTheMicroscope, StartingAndEndingWithoutARequestSendsNothing) {
    EndMoveThread(rig.context, moveThread);
    StartMoveThread(rig.context, moveThread);
    StartMoveThread(rig.context, moveThread);  // already running: no second thread
    EndMoveThread(rig.context, moveThread);
    EXPECT_TRUE(rig.instrument.microscope().requests().entries().empty());
    EXPECT_EQ(rig.context.MoveThreadRunning, 0);
}

}  // namespace
