/*
 * Drives CFCTFFind against the fake microscope of FakeTemFixture, which records every request.
 * FocusToZero pulls its measurements from a queue the test supplies, and the tests count the get
 * and set defocus requests and check the defocus the fake ends at. Other tests run GetDefocus and
 * a whole threaded run with a TV camera module that is initialised but not started. The rest check
 * the busy claim and save and reload the settings record.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>

#include "protocol/ServerAddresses.h"
#include "support/FakeTemFixture.h"
#include "talmera4/core/FCTFFind.h"
#include "talmera4/core/FTVCam.h"
#include "talmera4/core/TemClient.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

using instrument_fakes::FakeTem;

class AutoFocusTest : public FakeTemFixture {
protected:
    void SetUp() override {
        focus_.Init();
        focus_.SettleMs = 0;
    }

    // FocusToZero with the measurements given in turn (empty: no frame or no fit).
    bool Focus(std::deque<std::optional<float>> measurements) {
        // The lambda holds the deque by reference and pops one value per call. Once the deque is
        // empty every further call gives nullopt, so a run that asks for more measurements than
        // were supplied sees a failure.
        return focus_.FocusToZero([&]() -> std::optional<float> {
            if (measurements.empty()) return std::nullopt;
            const std::optional<float> next = measurements.front();
            measurements.pop_front();
            return next;
        });
    }
    // Counts set-defocus requests among everything the fake has recorded since the fixture began,
    // so a test that reuses the fake must compare the counts before and after.
    size_t Sets() const {
        const std::vector<int32_t> commands = Commands();
        return static_cast<size_t>(std::count(commands.begin(), commands.end(), TEM_SET_DEFOCUS));
    }
    std::vector<int32_t> Commands() const {
        std::vector<int32_t> commands;
        for (const TemMessage& m : fake_.Requests()) commands.push_back(m.command);
        return commands;
    }
    CFCTFFind focus_{context_};
};

struct DecisionCase {
    const char* name;
    std::deque<std::optional<float>> measurements;
    bool result;
    double finalDefocus;  // metres, from a start of -1e-6
    size_t sets;          // set-defocus requests: the steps, then the correction or the return
};

// A change of exactly a third of 1000 A, exact in single precision: 100 + 1000/3 is a float and the
// difference of the two magnitudes is 1000/3 to the last bit.
constexpr float kThird = 1000.0f / 3.0f;
constexpr float kNearer = 100.0f;
constexpr float kFarther = kNearer + kThird;
// Guards the boundary cases below: if rounding made the difference anything other than kThird,
// they would not test exactly a third.
static_assert(kFarther - kNearer == kThird);

TEST_F(AutoFocusTest, FocusToZeroDecisionTable) {
    // Each step lowers the defocus by 5e-8 m. Once a change decides, the last measurement in
    // angstroms times 1e-10 m is subtracted if it came nearer and added if it went farther, e.g.
    // -1e-6 - 5e-8 - 4500e-10 for 5000 then 4500. Undecided tries step again. After five of them,
    // or after a missing measurement following a step, the start is set back, and that is the last
    // counted set.
    const DecisionCase cases[] = {
        {"step moved towards focus", {5000.0f, 4500.0f}, true, -1e-6 - 5e-8 - 4500e-10, 2},
        {"step moved away from focus", {5000.0f, 5500.0f}, true, -1e-6 - 5e-8 + 5500e-10, 2},
        {"exactly a third of 1000 farther decides nothing",
         {kNearer, kFarther, kFarther + 500.0f},
         true,
         -1e-6 - 1e-7 + (kFarther + 500.0f) * 1e-10,
         3},
        {"exactly a third of 1000 nearer decides nothing",
         {kFarther, kNearer, kNearer + 500.0f},
         true,
         -1e-6 - 1e-7 + (kNearer + 500.0f) * 1e-10,
         3},
        {"five undecided tries restore the start",
         {5000.0f, 5000.0f, 5000.0f, 5000.0f, 5000.0f, 5000.0f},
         false,
         -1e-6,
         6},
        {"no measurement after a step restores the start", {5000.0f, std::nullopt}, false, -1e-6, 2},
        {"no first measurement moves nothing", {std::nullopt}, false, -1e-6, 0},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from -1e-6 m. The fake's requests pile up across cases, hence the
        // difference of the counts.
        fake_.Defocus = -1e-6;
        const size_t setsBefore = Sets();
        EXPECT_EQ(Focus(c.measurements), c.result);
        EXPECT_NEAR(fake_.Defocus, c.finalDefocus, 1e-12);
        EXPECT_EQ(Sets() - setsBefore, c.sets);
    }
}

TEST_F(AutoFocusTest, NoSetFollowsAFailedGet) {
    fake_.Defocus = -1e-6;
    fake_.FailCommand(TEM_GET_DEFOCUS);
    EXPECT_FALSE(Focus({5000.0f, 4500.0f}));
    // The failed get is the only request: no step is set from a defocus that was not read.
    EXPECT_EQ(Commands(), std::vector<int32_t>{TEM_GET_DEFOCUS});
    EXPECT_EQ(fake_.Defocus, -1e-6);
    ASSERT_FALSE(log_.Rows().empty());
    EXPECT_EQ(log_.Rows().back().channel, "Error");
}

TEST_F(AutoFocusTest, StepRequestsAreGetThenSetWithFlagZero) {
    fake_.Defocus = -5e-7;
    ASSERT_TRUE(Focus({5000.0f, 4500.0f}));
    const auto requests = fake_.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].command, TEM_GET_DEFOCUS);
    EXPECT_EQ(requests[1].command, TEM_SET_DEFOCUS);
    // The first step is the read defocus minus 5e-8 m, sent with flag 0.
    EXPECT_DOUBLE_EQ(requests[1].value1, -5e-7 - 5e-8);
    EXPECT_EQ(requests[1].flag, 0);
    EXPECT_EQ(requests[2].command, TEM_GET_DEFOCUS);
    EXPECT_EQ(requests[3].command, TEM_SET_DEFOCUS);
}

TEST_F(AutoFocusTest, WithoutTheLiveViewGetDefocusLogsAndGivesZero) {
    CFTVCam tv(context_);
    tv.Init();
    // The TV module is initialised but never started, so no frame can be grabbed: GetDefocus gives
    // 0 and logs exactly one line.
    EXPECT_EQ(focus_.GetDefocus(), 0.0f);
    const auto rows = log_.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "GetDefocus() failed to grab an image from TV camera.");
}

TEST_F(AutoFocusTest, RunWithoutTheLiveViewFailsAndRestores) {
    CFTVCam tv(context_);
    tv.Init();
    fake_.Defocus = -1e-6;
    // Whether a second start still finds this short run busy depends on the scheduler; a busy module's
    // refusal is tested with the claim below.
    ASSERT_TRUE(focus_.Start());
    ASSERT_TRUE(focus_.DoneEvent.Wait(20000));
    EXPECT_EQ(focus_.IsRunning, 0);
    // The failed run sets the defocus back to where it began.
    EXPECT_EQ(fake_.Defocus, -1e-6);
    EXPECT_EQ(log_.Rows().back().text, "Failed to determin and set defocus to 0.");
}

TEST_F(AutoFocusTest, BusyFlagIsClaimedOnce) {
    ASSERT_TRUE(focus_.TryClaim());
    EXPECT_FALSE(focus_.TryClaim());
    // While the flag is claimed, Start refuses and DoneEvent stays unset; after Release the flag
    // can be claimed again.
    EXPECT_FALSE(focus_.Start());
    EXPECT_FALSE(focus_.DoneEvent.IsSet());
    focus_.Release();
    EXPECT_TRUE(focus_.TryClaim());
    focus_.Release();
}

TEST_F(AutoFocusTest, SettingsRecordIs32Bytes) {
    focus_.DefocusStep = 500.0f;
    ASSERT_TRUE(focus_.SaveSetting());
    EXPECT_EQ(std::filesystem::file_size(focus_.SettingsPath()), 32u);
    CFCTFFind other(context_);
    // A fresh module loads the 32-byte file and gets the saved step, and Cs reads back as 2.12.
    ASSERT_TRUE(other.LoadSetting());
    EXPECT_EQ(other.DefocusStep, 500.0f);
    EXPECT_EQ(other.Cs, 2.12f);
}

}  // namespace
