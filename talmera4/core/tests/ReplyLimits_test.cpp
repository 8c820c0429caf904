// The clients' reply limits and the environment variable that scales them for slow instruments.
#include "talmera4/core/ReplyLimits.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "talmera4/core/CameraClient.h"
#include "talmera4/core/TemClient.h"

namespace {

using std::chrono::milliseconds;

struct ScaleCase {
    const char* text;
    std::optional<int> scale;
};

class TimeoutScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(TimeoutScale, IsAWholeNumberFromOneToAHundred) {
    EXPECT_EQ(ParseTimeoutScale(GetParam().text), GetParam().scale) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, TimeoutScale,
                         ::testing::Values(ScaleCase{"1", 1}, ScaleCase{"3", 3}, ScaleCase{"100", 100},
                                           ScaleCase{"0", std::nullopt}, ScaleCase{"101", std::nullopt},
                                           ScaleCase{"-2", std::nullopt}, ScaleCase{"2x", std::nullopt},
                                           ScaleCase{"1.5", std::nullopt}, ScaleCase{"", std::nullopt},
                                           ScaleCase{" 2", std::nullopt},
                                           ScaleCase{"99999999999999999999", std::nullopt}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Restores the variable's absence when a test ends.
class ClientLimits : public ::testing::Test {
protected:
    void TearDown() override { unsetenv(kTimeoutScaleVariable); }
};

TEST_F(ClientLimits, AreTheSystemsWithoutTheVariable) {
    unsetenv(kTimeoutScaleVariable);
    const CCameraClient camera;
    const CTemClient tem;
    EXPECT_EQ(camera.EmFirstChunkMargin, milliseconds(60000));
    EXPECT_EQ(camera.EmChunkTimeout, milliseconds(30000));
    EXPECT_EQ(camera.TvReceiveTimeout, milliseconds(10000));
    EXPECT_EQ(tem.ReceiveTimeout, milliseconds(120000));
}

TEST_F(ClientLimits, TheVariableMultipliesEveryLimit) {
    setenv(kTimeoutScaleVariable, "3", 1);
    const CCameraClient camera;
    const CTemClient tem;
    EXPECT_EQ(camera.EmFirstChunkMargin, milliseconds(180000));
    EXPECT_EQ(camera.EmChunkTimeout, milliseconds(90000));
    EXPECT_EQ(camera.TvReceiveTimeout, milliseconds(30000));
    EXPECT_EQ(tem.ReceiveTimeout, milliseconds(360000));
}

TEST_F(ClientLimits, ABadValueLeavesTheLimitsAsTheyAre) {
    setenv(kTimeoutScaleVariable, "fast", 1);
    const CTemClient tem;
    const CCameraClient camera;
    EXPECT_EQ(tem.ReceiveTimeout, milliseconds(120000));
    EXPECT_EQ(camera.EmChunkTimeout, milliseconds(30000));
}

}  // namespace
