/*
 * Runs CFBacklash on its thread against the fake microscope. It reads stage X and Y and then sends
 * four XY moves around the read position. The tests check these requests, that a failed read moves
 * nothing, and that its settings file is empty. Run starts the module, waits on DoneEvent and
 * checks that the busy flag is cleared.
 */
#include <gtest/gtest.h>

#include "protocol/ServerAddresses.h"
#include "support/FakeTemFixture.h"
#include "talmera4/core/FBacklash.h"
#include "talmera4/core/TemClient.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

class BacklashTest : public FakeTemFixture {
protected:
    void SetUp() override { backlash_.Init(); }
    void Run() {
        ASSERT_TRUE(backlash_.Start());
        ASSERT_TRUE(backlash_.DoneEvent.Wait(20000));
        EXPECT_EQ(backlash_.IsRunning, 0);
    }
    CFBacklash backlash_{context_};
};

TEST_F(BacklashTest, SquareAroundTheStartFromTenMinusFive) {
    fake_.StageX = 10e-6;
    fake_.StageY = -5e-6;
    Run();
    const auto requests = fake_.Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].command, TEM_GET_STAGE_X);
    EXPECT_EQ(requests[1].command, TEM_GET_STAGE_Y);
    // From (10e-6, -5e-6) the path goes 0.1e-6 up in X, then up in Y, back in X and back in Y,
    // ending at the start.
    const double expected[4][2] = {{10.1e-6, -5e-6}, {10.1e-6, -4.9e-6}, {10e-6, -4.9e-6}, {10e-6, -5e-6}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[2 + i].command, TEM_SET_STAGE_XY);
        EXPECT_NEAR(requests[2 + i].value1, expected[i][0], 1e-15);
        EXPECT_NEAR(requests[2 + i].value2, expected[i][1], 1e-15);
    }
    EXPECT_TRUE(log_.Rows().empty());
}

TEST_F(BacklashTest, FailedReadMovesNothing) {
    fake_.FailCommand(TEM_GET_STAGE_Y);
    Run();
    for (const TemMessage& request : fake_.Requests()) EXPECT_NE(request.command, TEM_SET_STAGE_XY);
    ASSERT_EQ(log_.Rows().size(), 1u);
    EXPECT_EQ(log_.Rows()[0].channel, "Error");
}

TEST_F(BacklashTest, SettingsFileIsEmpty) {
    ASSERT_TRUE(backlash_.SaveSetting());
    EXPECT_EQ(std::filesystem::file_size(backlash_.SettingsPath()), 0u);
    EXPECT_TRUE(backlash_.LoadSetting());
}

}  // namespace
