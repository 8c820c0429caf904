// Shot noise of the cameras: the exact exposure and the live view's cheaper one give counts of the same
// mean and variance, the Poisson statistics of the mean counts.
#include "sim/vmic/Detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vmic {
namespace {

struct Moments {
    double mean = 0.0, variance = 0.0;
};

Moments MomentsOf(const std::vector<float>& values) {
    Moments m;
    for (float v : values) m.mean += v;
    m.mean /= static_cast<double>(values.size());
    for (float v : values) m.variance += (v - m.mean) * (v - m.mean);
    m.variance /= static_cast<double>(values.size() - 1);
    return m;
}

class ShotNoise : public ::testing::TestWithParam<double> {};

TEST_P(ShotNoise, HasThePoissonMeanAndVariance) {
    constexpr int kSide = 512;
    constexpr double kPixels = kSide * kSide;
    const double counts = GetParam();
    // Without gain spread and dark level the counts are the shot noise over the gain's gentle shading.
    const Exposure exposure{counts, 0.0, 0.0, 99, SensorSampling{}};
    const SensorPattern pattern = PatternOf(kSide, kSide, exposure);
    const Moments gain = MomentsOf(pattern.gain);
    const double mean = counts * gain.mean;
    const double variance = mean + counts * counts * gain.variance;
    std::vector<float> exact(kSide * kSide, 1.0f), live = exact;
    Expose(exact, kSide, kSide, exposure);
    ExposeLive(live, kSide, kSide, exposure, pattern);
    for (const auto& [name, image] : {std::pair{"exact", &exact}, {"live", &live}}) {
        const Moments m = MomentsOf(*image);
        // Five standard errors of each estimate; the Poisson fourth moment is mean (1 + 3 mean).
        EXPECT_NEAR(m.mean, mean, 5 * std::sqrt(variance / kPixels)) << name;
        EXPECT_NEAR(m.variance, variance, 5 * std::sqrt((mean + 2 * mean * mean) / kPixels)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ShotNoise, ::testing::Values(2.0, 12.0, 40.0, 150.0));

TEST(SensorPattern, WithoutCountsBothExposuresGiveTheSensorsDarkLevel) {
    constexpr int kSide = 64;
    const Exposure exposure{0.0, 8.0, 0.01, 5, SensorSampling{-31.0, -31.0, 2.0, 2.0}};
    std::vector<float> exact(kSide * kSide, 1.0f), live = exact;
    Expose(exact, kSide, kSide, exposure);
    ExposeLive(live, kSide, kSide, exposure, PatternOf(kSide, kSide, exposure));
    EXPECT_EQ(live, exact);
    EXPECT_GT(MomentsOf(live).variance, 1.0);
}

TEST(SensorPattern, GainIsOneWhereTheGainIsCorrected) {
    constexpr int kSide = 64;
    Exposure exposure{100.0, 8.0, 0.01, 5, SensorSampling{}};
    const Moments raw = MomentsOf(PatternOf(kSide, kSide, exposure).gain);
    EXPECT_GT(raw.variance, 0.005 * 0.005);
    exposure.gainCorrected = true;
    const SensorPattern corrected = PatternOf(kSide, kSide, exposure);
    EXPECT_EQ(corrected.gain, std::vector<float>(kSide * kSide, 1.0f));
    EXPECT_EQ(corrected.dark, PatternOf(kSide, kSide, Exposure{100.0, 8.0, 0.01, 5, SensorSampling{}}).dark);
}

}  // namespace
}  // namespace vmic
