#include <gtest/gtest.h>

#include "sim/vmic/Cameras.h"

namespace {

TEST(EmPatternTest, DarkOfThePatternIsWhatABlankedExposureReads) {
    vmic::Config config;
    config.emSensorWidth = config.emSensorHeight = 512;
    const vmic::EmCamera camera(config);
    CameraCommand command;
    command.exposureMs = 500;
    command.left = 64;
    command.top = 32;
    command.right = 64 + 2 * 40 - 1;
    command.bottom = 32 + 2 * 30 - 1;
    command.binX = command.binY = 2;
    vmic::Snapshot blanked;
    blanked.beamOnCamera = false;
    const auto pattern = camera.pattern(command);
    ASSERT_EQ(pattern.dark.size(), 40u * 30);
    EXPECT_EQ(camera.render(blanked, command, 3), pattern.dark);
    // The gain varies from pixel to pixel around 1.
    const auto [low, high] = std::minmax_element(pattern.gain.begin(), pattern.gain.end());
    EXPECT_LT(*low, 1.0f);
    EXPECT_GT(*high, 1.0f);
    EXPECT_GT(*low, 1.0f - 5 * config.gainVariation);
}

}  // namespace
