/*
 * Checks CCTF against separate double-precision computations. It covers the wavelength from
 * physical constants, the ring band for valid and unusable limits, and the zeros of a bare
 * transfer function. It checks exact and reversed correlation with a model written out apart from
 * the class, and the filtered model against a profile that lost the same running background. It
 * checks NaN and failure for empty inputs, and a multi-start Powell scan that recovers the defocus
 * of a noisy synthetic spectrum.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ctf/CTF.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Relativistic electron wavelength in A from the physical constants.
double PhysicalWavelength(double volts) {
    // SI values of Planck's constant, electron rest mass, elementary charge and the speed of
    // light; the result is h / sqrt(2 m0 e V (1 + eV / 2 m0 c^2)), in metres times 1e10.
    const double h = 6.62607015e-34, m0 = 9.1093837015e-31, e = 1.602176634e-19, c = 299792458.0;
    return 1e10 * h / std::sqrt(2.0 * m0 * e * volts * (1.0 + e * volts / (2.0 * m0 * c * c)));
}

// Inputs to SetParameters and the FirstRing and EndRing it must produce.
struct BandCase {
    float kV, pixel;
    int32_t size;
    float resolution1, resolution2;
    int32_t first, end;
};

TEST(CtfModel, WavelengthAndRingBand) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // With 2 A pixels and size 512 the step is 1/1024: 30 A gives ring 34 and 6 A gives 170, in
    // either order; 0.5 A clamps to 256, and 1 A with 0.5 A gives the empty band [256, 256). NaN,
    // infinite, zero and negative limits, a zero size and a zero pixel all give [0, 0). With size
    // 511 the half is 255 and the step 1/1022, so 30 A is still ring 34.
    const BandCase cases[] = {
        {300, 2.0f, 512, 30, 6, 34, 170},    {300, 2.0f, 512, 6, 30, 34, 170},
        {200, 2.0f, 512, 30, 0.5f, 34, 256}, {200, 2.0f, 512, 1, 0.5f, 256, 256},
        {200, 2.0f, 512, nan, 6, 0, 0},      {200, 2.0f, 512, 30, inf, 0, 0},
        {200, 2.0f, 512, 30, 0, 0, 0},       {200, 2.0f, 512, -30, 6, 0, 0},
        {200, 2.0f, 0, 30, 6, 0, 0},         {200, 0.0f, 512, 30, 6, 0, 0},
        {200, 2.0f, 511, 30, 0.5f, 34, 255},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.kV << " kV, " << c.size << ", " << c.resolution1 << "/" << c.resolution2);
        CCTF ctf;
        ctf.SetParameters(c.kV, 2.0f, 0.1f, c.pixel, c.size, c.resolution1, c.resolution2);
        EXPECT_EQ(ctf.FirstRing, c.first);
        EXPECT_EQ(ctf.EndRing, c.end);
        EXPECT_NEAR(ctf.Wavelength, PhysicalWavelength(c.kV * 1000.0), 1e-4);
        EXPECT_EQ(ctf.Voltage, c.kV * 1000.0f);
    }
    CCTF ctf;
    ctf.SetParameters(300, 2.0f, 0.6f, 2.0f, 512, 30, 6);
    // With w = 0.6 the phase weight is sqrt(1 - 0.36) = 0.8.
    EXPECT_NEAR(ctf.Wavelength, 0.0197f, 5e-5f);
    EXPECT_EQ(ctf.Cs, 2.0e7f);
    EXPECT_FLOAT_EQ(ctf.PhaseWeight, 0.8f);
    EXPECT_EQ(ctf.AmplitudeWeight, 0.6f);
    EXPECT_EQ(ctf.FrequencyStep, 1.0f / 1024.0f);
    EXPECT_FLOAT_EQ(ctf.PiLambda, static_cast<float>(kPi) * ctf.Wavelength);
    EXPECT_FLOAT_EQ(ctf.HalfCsLambda2, 0.5f * 2.0e7f * ctf.Wavelength * ctf.Wavelength);
}

TEST(CtfModel, ZerosWithoutCsAndAmplitudeContrast) {
    CCTF ctf;
    // With Cs 0 and w 0 the function is -sin(pi lambda defocus g^2): zero where g^2 = k / (lambda
    // defocus), and +-1 at (k + 0.5) / (lambda defocus).
    ctf.SetParameters(200, 0.0f, 0.0f, 2.0f, 512, 30, 6);
    const double lambda = PhysicalWavelength(200000.0);
    for (double defocus : {3000.0, 12000.0}) {
        for (int k = 1; k <= 5; ++k) {
            SCOPED_TRACE(testing::Message() << defocus << " A, zero " << k);
            const double zero = std::sqrt(k / (lambda * defocus));
            const double between = std::sqrt((k + 0.5) / (lambda * defocus));
            // The two wavelength formulas differ by 3e-4 relative, which moves the k-th zero's phase by about
            // 1e-3 k.
            EXPECT_NEAR(ctf.CTFValue(static_cast<float>(zero), static_cast<float>(defocus)), 0.0f,
                        1.5e-3f * k);
            EXPECT_NEAR(std::fabs(ctf.CTFValue(static_cast<float>(between), static_cast<float>(defocus))),
                        1.0f, 1e-3f);
        }
    }
}

// E^2 (ctf^2 - offset) written out independently of the class: offset 0.5 for the model, 0 for the power.
std::vector<float> ModelProfile(double kV, double csMm, double w, double pixel, int size, double defocus,
                                double b, double spread, double alpha, double offset = 0.5) {
    const double v = kV * 1000.0;
    const double lambda = 12.26 / std::sqrt(v + v * v * 0.9785e-6);
    const double cs = csMm * 1e7;
    std::vector<float> profile(size / 2 + 1);
    for (int i = 0; i <= size / 2; ++i) {
        const double g = i / (pixel * size);
        const double chi = kPi * lambda * g * g * (defocus - 0.5 * cs * lambda * lambda * g * g);
        // -sin(chi + asin w) is the class's -(sqrt(1 - w^2) sin chi + w cos chi), written another
        // way.
        const double ctf = -std::sin(chi + std::asin(w));
        const double temporal = kPi * lambda * spread * g * g;
        const double spatial = kPi * alpha * g * (defocus + cs * lambda * lambda * g * g);
        const double envelope = std::exp(-0.5 * b * g * g - 0.5 * temporal * temporal - spatial * spatial);
        profile[i] = static_cast<float>(envelope * envelope * (ctf * ctf - offset));
    }
    return profile;
}

TEST(CtfModel, ProfileEqualToTheModelCorrelatesPerfectly) {
    // Defocus 7000 A, B 100, spread 70 A and angle 2e-5; in parameters below, the fourth value, 2,
    // is that angle times 1e5.
    std::vector<float> profile = ModelProfile(200, 2.12, 0.14, 2.0, 512, 7000, 100, 70, 2e-5);
    CCTF ctf;
    ctf.SetParameters(200, 2.12f, 0.14f, 2.0f, 512, 30, 6);
    ctf.Mode = 1;
    ctf.Profile = profile.data();
    EXPECT_NEAR(ctf.ProfileCorrelation(7000, 100, 70, 2e-5f), 1.0f, 1e-5f);
    float parameters[4] = {7000, 100, 70, 2};
    EXPECT_NEAR(ctf.MainFunc(parameters), -1.0f, 1e-5f);
    // 400 A off, the correlation already drops below 0.95.
    EXPECT_LT(ctf.ProfileCorrelation(7400, 100, 70, 2e-5f), 0.95f);

    // The correlation takes no means off, so the negated profile gives exactly -1.
    for (float& value : profile) value = -value;
    EXPECT_NEAR(ctf.ProfileCorrelation(7000, 100, 70, 2e-5f), -1.0f, 1e-5f);

    ctf.Mode = 0;
    EXPECT_EQ(ctf.MainFunc(parameters), 100.0f);
}

// Each value less the mean of the values from 6 below to reach above, both within the profile.
std::vector<float> LessRunningBackground(const std::vector<float>& values, int reach) {
    const int count = static_cast<int>(values.size());
    std::vector<float> out(values.size());
    for (int l = 0; l < count; ++l) {
        double sum = 0.0;
        const int from = std::max(0, l - 6), to = std::min(count - 1, l + reach);
        for (int i = from; i <= to; ++i) sum += values[i];
        out[l] = static_cast<float>(values[l] - sum / (to - from + 1));
    }
    return out;
}

// A profile that lost the running background of the radial average matches the model that lost the same
// background: bands reaching down to ring 0 and up to the last ring clamp the windows alike.
TEST(CtfModel, FilteredProfileCorrelatesPerfectlyWithTheFilteredModel) {
    struct Case {
        int reach;
        float resolution1, resolution2;
    } cases[] = {{6, 30, 6}, {10, 30, 6}, {10, 200, 8}, {6, 20, 4}, {0, 30, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "reach " << c.reach << ", " << c.resolution1 << "-" << c.resolution2);
        const std::vector<float> power = ModelProfile(200, 2.12, 0.14, 2.0, 512, 3000, 100, 70, 2e-5, 0.0);
        std::vector<float> profile = LessRunningBackground(power, c.reach);
        CCTF ctf;
        ctf.SetParameters(200, 2.12f, 0.14f, 2.0f, 512, c.resolution1, c.resolution2);
        ctf.Profile = profile.data();
        ctf.BackgroundReach = c.reach;
        EXPECT_NEAR(ctf.ProfileCorrelation(3000, 100, 70, 2e-5f), 1.0f, 1e-5f);
        EXPECT_LT(ctf.ProfileCorrelation(3200, 100, 70, 2e-5f), 0.99f);
        // A wrong reach, or no filtering at all, must lower the match, so only the matching filter
        // makes it perfect.
        ctf.BackgroundReach = c.reach + 4;
        EXPECT_LT(ctf.ProfileCorrelation(3000, 100, 70, 2e-5f), 0.9999f);
        ctf.BackgroundReach = -1;
        EXPECT_LT(ctf.ProfileCorrelation(3000, 100, 70, 2e-5f), 0.999f);
    }
}

TEST(CtfModel, EmptyBandOrZeroProfileIsNotANumberAndDoesNotConverge) {
    // 30 A to 30 A is the empty band [34, 34); in every case the objective is NaN at the start, so
    // Minimize fails there and leaves point untouched.
    std::vector<float> zero(257, 0.0f), model = ModelProfile(200, 2.12, 0.14, 2.0, 512, 7000, 100, 70, 0);
    struct Case {
        const char* name;
        float* profile;
        float resolution2;
    } cases[] = {
        {"zero profile", zero.data(), 6}, {"empty band", model.data(), 30}, {"no profile", nullptr, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCTF ctf;
        ctf.SetParameters(200, 2.12f, 0.14f, 2.0f, 512, 30, c.resolution2);
        ctf.SetDimension(4);
        ctf.Profile = c.profile;
        EXPECT_TRUE(std::isnan(ctf.ProfileCorrelation(7000, 100, 70, 0)));
        float point[4] = {7000, 100, 70, 0}, value = 0;
        EXPECT_FALSE(ctf.Minimize(point, &value));
        EXPECT_EQ(point[0], 7000.0f);
    }
}

// The power of white noise filtered by the CTF, seen through 512 x 512 half-plane pixels with speckle and a
// flat noise floor, averaged in rings; the background taken off each ring is the noise floor plus half the
// signal envelope, the level the squared CTF oscillates about.
std::vector<float> SyntheticProfile(double defocus, unsigned seed) {
    const int n = 512, half = n / 2;
    const double pixel = 2.0, v = 200000.0, lambda = PhysicalWavelength(v), cs = 2.12e7, w = 0.14;
    std::mt19937 random(seed);
    // Exponential speckle with mean 1 multiplies each pixel's expected power.
    std::exponential_distribution<double> speckle(1.0);
    std::vector<double> sum(half + 1, 0.0), background(half + 1, 0.0);
    std::vector<int> count(half + 1, 0);
    for (int row = 0; row < n; ++row) {
        // Rows past the half are negative frequencies, as in an unshifted transform; only kx >= 0
        // is taken.
        const int ky = row <= half ? row : row - n;
        for (int kx = 0; kx <= half; ++kx) {
            // Each pixel goes to its nearest ring; corners past the half are dropped.
            const int ring = static_cast<int>(std::lround(std::hypot(kx, ky)));
            if (ring > half) continue;
            const double g = std::hypot(kx, ky) / (n * pixel);
            const double chi = kPi * lambda * g * g * (defocus - 0.5 * cs * lambda * lambda * g * g);
            const double ctf = std::sin(chi + std::asin(w));
            const double signal = 4.0 * std::exp(-150.0 * g * g), noise = 1.0;
            sum[ring] += (ctf * ctf * signal + noise) * speckle(random);
            background[ring] += 0.5 * signal + noise;
            ++count[ring];
        }
    }
    std::vector<float> profile(half + 1, 0.0f);
    for (int i = 0; i <= half; ++i) {
        // A ring that no pixel reached stays 0.
        if (count[i] > 0) profile[i] = static_cast<float>((sum[i] - background[i]) / count[i]);
    }
    return profile;
}

TEST(CtfModel, ScanOfStartDefociFindsSyntheticDefocus) {
    for (double truth : {3000.0, 7000.0, 12000.0}) {
        SCOPED_TRACE(testing::Message() << truth << " A");
        // Seeding with the defocus draws the same noise for a case on every run.
        std::vector<float> profile = SyntheticProfile(truth, static_cast<unsigned>(truth));
        CCTF ctf;
        ctf.SetParameters(200, 2.12f, 0.14f, 2.0f, 512, 30, 6);
        ctf.Mode = 1;
        ctf.SetDimension(4);
        ctf.Profile = profile.data();
        // Only defocus is free: the other columns of Directions are zero, so B, spread and angle
        // stay exactly at their starts, as the EXPECT_EQs check.
        const uint8_t flags[4] = {1, 0, 0, 0};
        std::copy(flags, flags + 4, ctf.FreeFlags);
        float best = -1.0f, bestDefocus = 0.0f;
        // Sixteen starts, 1000 A apart from 0 to 15000 A; the best correlation over them picks the
        // defocus.
        for (float start = 0.0f; start <= 15000.0f; start += 1000.0f) {
            // Minimize swaps net moves into Directions, so each start must restore the unit
            // directions.
            ctf.ResetDirections();
            float point[4] = {start, 100.0f, 70.0f, 0.0f}, value = 0.0f;
            // A failed run counts as -100, and a value above 1 is skipped, so neither can win.
            const float cc = ctf.Minimize(point, &value) ? -value : -100.0f;
            EXPECT_EQ(point[1], 100.0f);
            EXPECT_EQ(point[2], 70.0f);
            EXPECT_EQ(point[3], 0.0f);
            if (cc <= 1.0f && cc > best) {
                best = cc;
                bestDefocus = point[0];
            }
        }
        // Within 2% of the truth, e.g. 7000 +- 140 A.
        EXPECT_NEAR(std::fabs(bestDefocus), truth, 0.02 * truth);
        EXPECT_GT(best, 0.8f);
    }
}

}  // namespace
