// The references the flat-field calibration makes from its summed exposures, without camera or microscope.
#include <gtest/gtest.h>

#include <vector>

#include "talmera4/core/FlatFieldReferences.h"

namespace {

// The pattern four times over: enough pixels for the brightness test to trust a mean of differences.
std::vector<float> Tiled(const std::vector<float>& pattern) {
    std::vector<float> tiled;
    for (int i = 0; i < 4; ++i) tiled.insert(tiled.end(), pattern.begin(), pattern.end());
    return tiled;
}

// One dark and one bright exposure: the dark reference is the dark image, the gain diffMean / (bright -
// dark); a pixel whose bright value equals its dark value keeps gain 0, stays out of the gain's range, and
// counts in the divisor of its mean.
TEST(FlatFieldReferences, OneExposureEachGivesTheDarkImageAndTheGainOfTheDifference) {
    const std::vector<float> dark = Tiled({10, 12, 14, 16});
    const std::vector<float> bright = Tiled({30, 52, 14, 56});  // differences 20, 40, 0, 40
    const FlatFieldReferences r = MakeFlatFieldReferences(dark, 1, bright, 1);
    ASSERT_TRUE(r.brighter);
    EXPECT_EQ(r.dark, dark);
    EXPECT_DOUBLE_EQ(r.diffMean, 25.0);
    EXPECT_EQ(r.gain, Tiled({1.25f, 0.625f, 0.0f, 0.625f}));
    EXPECT_FLOAT_EQ(r.gainMin, 0.625f);
    EXPECT_FLOAT_EQ(r.gainMax, 1.25f);
    EXPECT_DOUBLE_EQ(r.gainMean, 4 * 2.5 / 16);
    EXPECT_FLOAT_EQ(r.darkMin, 10.0f);
    EXPECT_FLOAT_EQ(r.darkMax, 16.0f);
    EXPECT_DOUBLE_EQ(r.darkMean, 13.0);
    EXPECT_FLOAT_EQ(r.diffMin, 0.0f);
    EXPECT_FLOAT_EQ(r.diffMax, 40.0f);
}

TEST(FlatFieldReferences, SumsAreAveragedByTheirCounts) {
    const FlatFieldReferences r = MakeFlatFieldReferences({20, 40}, 2, {330, 360}, 3);
    ASSERT_TRUE(r.brighter);
    EXPECT_EQ(r.dark, (std::vector<float>{10, 20}));
    // Bright averages 110 and 120: differences 100 each, so every gain is 1.
    EXPECT_EQ(r.gain, (std::vector<float>{1, 1}));
}

// Without beam the bright exposures are the dark ones, or noise around them: no gain is made.
TEST(FlatFieldReferences, BrightExposuresNoBrighterThanTheDarkOnesMakeNoGain) {
    const struct {
        const char* what;
        std::vector<float> bright;
    } cases[] = {{"equal", {10, 12, 14, 16}}, {"noise", {11, 11, 15, 15}}, {"darker", {5, 6, 7, 8}}};
    for (const auto& c : cases) {
        const FlatFieldReferences r = MakeFlatFieldReferences({10, 12, 14, 16}, 1, c.bright, 1);
        EXPECT_FALSE(r.brighter) << c.what;
    }
}

}  // namespace
