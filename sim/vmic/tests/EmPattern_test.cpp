/*
 * Checks the EM camera's fixed sensor pattern and its view frames. A blanked exposure of a binned
 * region must read exactly the pattern's dark image. The gain must scatter around 1 and stay above
 * 1 - 5 * gainVariation. View frames must equal ordinary frames in low-dose mode 3, but in mode 0
 * they show a search image with at least twice the relative spread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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
    // The region is 80 by 60 sensor pixels starting at (64, 32); binned by 2 it gives 40 by 30
    // output pixels.
    command.right = 64 + 2 * 40 - 1;
    command.bottom = 32 + 2 * 30 - 1;
    command.binX = command.binY = 2;
    vmic::Snapshot blanked;
    blanked.beamOnCamera = false;
    const auto pattern = camera.pattern(command);
    ASSERT_EQ(pattern.dark.size(), 40u * 30);
    // With the beam off, the rendered frame is the dark pattern value for value.
    EXPECT_EQ(camera.render(blanked, command, 3), pattern.dark);
    // The gain varies from pixel to pixel around 1.
    const auto [low, high] = std::minmax_element(pattern.gain.begin(), pattern.gain.end());
    EXPECT_LT(*low, 1.0f);
    EXPECT_GT(*high, 1.0f);
    EXPECT_GT(*low, 1.0f - 5 * config.gainVariation);
}

// Spread of the values relative to their mean.
double relativeSpread(const std::vector<float>& values) {
    double sum = 0, squares = 0;
    for (float v : values) {
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    const double mean = sum / values.size();
    // The variance is the mean of squares minus the squared mean, clamped at 0 against rounding,
    // then taken as a standard deviation divided by the mean.
    return std::sqrt(std::max(0.0, squares / values.size() - mean * mean)) / mean;
}

TEST(EmPatternTest, ViewFramesFollowTheLowDoseMode) {
    vmic::Config config;
    config.emSensorWidth = config.emSensorHeight = 1024;
    const vmic::EmCamera camera(config);
    CameraCommand command;
    command.exposureMs = 2000;
    command.right = command.bottom = 1023;
    command.binX = command.binY = 4;
    vmic::Snapshot state;
    state.lowDoseMode = 3;
    EXPECT_EQ(camera.renderView(state, command, 1), camera.render(state, command, 1));
    state.lowDoseMode = 0;
    const auto search = camera.renderView(state, command, 1);
    // At search magnification the view spans several holes of the grid, bright against the carbon.
    EXPECT_NE(search, camera.render(state, command, 1));
    // The default state is used for both frames, so only the low-dose mode separates the search
    // view from the normal frame.
    EXPECT_GT(relativeSpread(search), 2 * relativeSpread(camera.render(state, command, 1)));
}

}  // namespace
