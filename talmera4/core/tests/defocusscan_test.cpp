#include "talmera4/core/DefocusScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/SampleModule.h"
#include "talmera4/core/ImageHelpers.h"

namespace {

constexpr int kN = 512;
constexpr int kRings = kN / 2 + 1;

// Compact power spectrum (kN rows of kN/2 + 1) of white noise filtered by the CTF at the given
// underfocus, from the textbook formula in double precision: |noise|^2 ctf(g)^2 E(g)^2.
std::vector<double> NoisePowerSpectrum(double defocus, double pixel, unsigned seed) {
    const double kV = 300.0, cs = 2.12e7, w = 0.14;
    const double lambda = 12.2643 / std::sqrt(kV * 1000 * (1 + kV * 1000 * 0.978466e-6));
    const double pi = 3.14159265358979323846;
    std::mt19937 random(seed);
    std::exponential_distribution<double> noise(1.0);
    std::vector<double> power(static_cast<size_t>(kN) * kRings);
    for (int row = 0; row < kN; ++row) {
        const int ky = row <= kN / 2 ? row : row - kN;
        for (int kx = 0; kx < kRings; ++kx) {
            const double g = std::hypot(kx, ky) / (kN * pixel);
            const double chi = pi * lambda * g * g * (defocus - 0.5 * cs * lambda * lambda * g * g);
            const double ctf = -(std::sqrt(1 - w * w) * std::sin(chi) + w * std::cos(chi));
            const double envelope = std::exp(-50.0 * g * g);
            power[static_cast<size_t>(row) * kRings + kx] = noise(random) * ctf * ctf * envelope * envelope;
        }
    }
    power[0] = 0.0;
    return power;
}

DefocusFitSettings TvSettings() {
    DefocusFitSettings fit;
    fit.pixelSize = 2.0f;
    return fit;
}

struct FitCase {
    double defocus;
    int reach;         // background window of the radial average: 6 for EM images, 10 for TV frames
    double tolerance;  // fraction of the defocus
};

// The running background of the radial average (rings -6..+reach) takes part of the CTF's oscillation
// with it when few oscillations fall into the band, which pulls the fit: within 2 % from 7000 A on with
// the EM window, from 12000 A on with the TV window; the figures below are the bias measured.
TEST(DefocusScan, FitsNoiseFilteredByTheCtf) {
    const FitCase cases[] = {{3000, 6, 0.12},  {7000, 6, 0.02},  {12000, 6, 0.02},
                             {3000, 10, 0.23}, {7000, 10, 0.08}, {12000, 10, 0.02}};
    for (const FitCase& c : cases) {
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << c.defocus << " A, reach " << c.reach << ", seed " << seed);
            const std::vector<double> power = NoisePowerSpectrum(c.defocus, 2.0, seed);
            std::vector<float> profile(kRings);
            RadialAverage(power.data(), profile.data(), kN, c.reach);
            RecordingLog log;
            const DefocusScanResult result = ScanDefocus(profile.data(), TvSettings(), log);
            ASSERT_TRUE(result.valid);
            EXPECT_NEAR(std::fabs(result.defocus), c.defocus, c.tolerance * c.defocus);
            EXPECT_GT(result.correlation, 0.1f);
        }
    }
}

TEST(DefocusScan, RefusesStepsThatAreNotPositiveNumbers) {
    std::vector<float> profile(kRings, 1.0f);
    for (float step :
         {0.0f, -1000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        RecordingLog log;
        DefocusFitSettings fit = TvSettings();
        fit.defocusStep = step;
        EXPECT_FALSE(ScanDefocus(profile.data(), fit, log).valid);
        ASSERT_EQ(log.Rows().size(), 1u);
        EXPECT_EQ(log.Rows()[0].channel, "Error");
    }
}

TEST(DefocusScan, NoFitIsReportedAsSuch) {
    std::vector<float> zero(kRings, 0.0f);
    RecordingLog log;
    const DefocusScanResult result = ScanDefocus(zero.data(), TvSettings(), log);
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(result.defocus, 0.0f);
}

TEST(DefocusScan, RangeInEitherOrderAndSingleStartPoint) {
    const std::vector<double> power = NoisePowerSpectrum(7000.0, 2.0, 9);
    std::vector<float> profile(kRings);
    RadialAverage(power.data(), profile.data(), kN, 6);
    RecordingLog log;
    DefocusFitSettings forward = TvSettings(), backward = TvSettings();
    backward.defocusLow = forward.defocusHigh;
    backward.defocusHigh = forward.defocusLow;
    const DefocusScanResult a = ScanDefocus(profile.data(), forward, log);
    const DefocusScanResult b = ScanDefocus(profile.data(), backward, log);
    EXPECT_EQ(a.defocus, b.defocus);
    EXPECT_EQ(a.correlation, b.correlation);

    DefocusFitSettings single = TvSettings();
    single.defocusLow = single.defocusHigh = 6500.0f;
    const DefocusScanResult c = ScanDefocus(profile.data(), single, log);
    ASSERT_TRUE(c.valid);
    EXPECT_NEAR(c.defocus, 7000.0f, 300.0f);
}

TEST(DefocusScan, HugeRangeIsCutAtTheStartPointCap) {
    const std::vector<double> power = NoisePowerSpectrum(3000.0, 2.0, 3);
    std::vector<float> profile(kRings);
    RadialAverage(power.data(), profile.data(), kN, 6);
    RecordingLog log;
    DefocusFitSettings fit = TvSettings();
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
