#include "talmera4/core/DefocusScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "talmera4/core/ImageHelpers.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

constexpr int kN = 512;
constexpr int kRings = kN / 2 + 1;

// Compact power spectrum (kN rows of kN/2 + 1) of the CTF at the given underfocus, from the textbook
// formula in double precision: ctf(g)^2 E(g)^2, times the power of white noise when a seed is given.
std::vector<double> CtfPowerSpectrum(double defocus, double pixel, std::optional<unsigned> noiseSeed) {
    const double kV = 300.0, cs = 2.12e7, w = 0.14;
    const double lambda = 12.2643 / std::sqrt(kV * 1000 * (1 + kV * 1000 * 0.978466e-6));
    const double pi = 3.14159265358979323846;
    std::mt19937 random(noiseSeed.value_or(0));
    std::exponential_distribution<double> noise(1.0);
    std::vector<double> power(static_cast<size_t>(kN) * kRings);
    for (int row = 0; row < kN; ++row) {
        const int ky = row <= kN / 2 ? row : row - kN;
        for (int kx = 0; kx < kRings; ++kx) {
            const double g = std::hypot(kx, ky) / (kN * pixel);
            const double chi = pi * lambda * g * g * (defocus - 0.5 * cs * lambda * lambda * g * g);
            const double ctf = -(std::sqrt(1 - w * w) * std::sin(chi) + w * std::cos(chi));
            const double envelope = std::exp(-50.0 * g * g);
            const double speckle = noiseSeed ? noise(random) : 1.0;
            power[static_cast<size_t>(row) * kRings + kx] = speckle * ctf * ctf * envelope * envelope;
        }
    }
    power[0] = 0.0;
    return power;
}

// 2 A pixels, for a profile made by RadialAverage with the given reach.
DefocusFitSettings Settings(int32_t reach) {
    DefocusFitSettings fit;
    fit.pixelSize = 2.0f;
    fit.backgroundReach = reach;
    return fit;
}

// Fits of the radial profile of a noise-free CTF spectrum over the range the modules measure, with the
// background windows of the EM images (reach 6) and of the TV frames (reach 10): the model is filtered
// like the profile, so the running background does not pull the fit.
TEST(DefocusScan, FitsNoiseFreeProfilesWithinOnePercent) {
    for (int reach : {6, 10}) {
        for (double defocus :
             {2000.0, 3000.0, 5000.0, 7000.0, 10000.0, 12000.0, 15000.0, 20000.0, 25000.0, 30000.0}) {
            SCOPED_TRACE(testing::Message() << defocus << " A, reach " << reach);
            const std::vector<double> power = CtfPowerSpectrum(defocus, 2.0, std::nullopt);
            std::vector<float> profile(kRings);
            RadialAverage(power.data(), profile.data(), kN, reach);
            DefocusFitSettings fit = Settings(reach);
            fit.defocusHigh = 30000.0f;
            RecordingLog log;
            const DefocusScanResult result = ScanDefocus(profile.data(), fit, log);
            ASSERT_TRUE(result.valid);
            EXPECT_NEAR(result.defocus, defocus, 0.01 * defocus);
            EXPECT_GT(result.correlation, 0.9f);
        }
    }
}

// The same through speckle: three noise draws per defocus, both background windows.
TEST(DefocusScan, FitsNoiseFilteredByTheCtf) {
    for (int reach : {6, 10}) {
        for (double defocus : {3000.0, 7000.0, 12000.0}) {
            for (unsigned seed : {1u, 2u, 3u}) {
                SCOPED_TRACE(testing::Message() << defocus << " A, reach " << reach << ", seed " << seed);
                const std::vector<double> power = CtfPowerSpectrum(defocus, 2.0, seed);
                std::vector<float> profile(kRings);
                RadialAverage(power.data(), profile.data(), kN, reach);
                RecordingLog log;
                const DefocusScanResult result = ScanDefocus(profile.data(), Settings(reach), log);
                ASSERT_TRUE(result.valid);
                EXPECT_NEAR(result.defocus, defocus, 0.01 * defocus);
                EXPECT_GT(result.correlation, 0.1f);
            }
        }
    }
}

TEST(DefocusScan, RefusesStepsThatAreNotPositiveNumbers) {
    std::vector<float> profile(kRings, 1.0f);
    for (float step :
         {0.0f, -1000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        RecordingLog log;
        DefocusFitSettings fit = Settings(6);
        fit.defocusStep = step;
        EXPECT_FALSE(ScanDefocus(profile.data(), fit, log).valid);
        ASSERT_EQ(log.Rows().size(), 1u);
        EXPECT_EQ(log.Rows()[0].channel, "Error");
    }
}

TEST(DefocusScan, NoFitIsReportedAsSuch) {
    std::vector<float> zero(kRings, 0.0f);
    RecordingLog log;
    const DefocusScanResult result = ScanDefocus(zero.data(), Settings(6), log);
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(result.defocus, 0.0f);
}

TEST(DefocusScan, RangeInEitherOrderAndSingleStartPoint) {
    const std::vector<double> power = CtfPowerSpectrum(7000.0, 2.0, 9);
    std::vector<float> profile(kRings);
    RadialAverage(power.data(), profile.data(), kN, 6);
    RecordingLog log;
    DefocusFitSettings forward = Settings(6), backward = Settings(6);
    backward.defocusLow = forward.defocusHigh;
    backward.defocusHigh = forward.defocusLow;
    const DefocusScanResult a = ScanDefocus(profile.data(), forward, log);
    const DefocusScanResult b = ScanDefocus(profile.data(), backward, log);
    EXPECT_EQ(a.defocus, b.defocus);
    EXPECT_EQ(a.correlation, b.correlation);

    DefocusFitSettings single = Settings(6);
    single.defocusLow = single.defocusHigh = 6500.0f;
    const DefocusScanResult c = ScanDefocus(profile.data(), single, log);
    ASSERT_TRUE(c.valid);
    EXPECT_NEAR(c.defocus, 7000.0f, 300.0f);
}

TEST(DefocusScan, HugeRangeIsCutAtTheStartPointCap) {
    const std::vector<double> power = CtfPowerSpectrum(3000.0, 2.0, 3);
    std::vector<float> profile(kRings);
    RadialAverage(power.data(), profile.data(), kN, 6);
    RecordingLog log;
    DefocusFitSettings fit = Settings(6);
    fit.defocusLow = 0.0f;
    fit.defocusHigh = 3.0e38f;
    fit.defocusStep = 1.0f;  // adding 1 to a large float stops changing it: only the cap ends the scan
    const DefocusScanResult result = ScanDefocus(profile.data(), fit, log);
    EXPECT_TRUE(result.valid);
}

TEST(TransformToPower, CompactsThePaddedLayout) {
    std::vector<double> transform(PaddedSize(4), 0.0);
    // Row 1, column 2 of the 3 complex values of a 4 x 4 transform: complex index 5.
    transform[1 * PaddedStride(4) + 2 * 2] = 3.0;
    transform[1 * PaddedStride(4) + 2 * 2 + 1] = 4.0;
    transform[0] = 7.0;
    TransformToPower(transform.data(), 4);
    EXPECT_EQ(transform[0], 0.0);
    EXPECT_DOUBLE_EQ(transform[5], 25.0 / 12.0);
    EXPECT_EQ(transform[4], 0.0);
}

}  // namespace
