/*
 * Image measurements built on single-precision FFTW. Transforms go through a shared pair of
 * helpers: the forward one removes the mean and returns the half spectrum, and the inverse one
 * returns an unnormalised real image. MeasureShift and DiscPeak multiply one spectrum by the
 * conjugate of the other to get cyclic correlations and then take their maximum. RadialProfile
 * averages the power spectrum into rings, and BestFitDefocus scans defocus values to find the
 * CtfModel curve that best correlates with such a profile. Plan creation and destruction run under
 * one mutex, because the FFTW planner is not thread-safe, while execution runs unlocked.
 */
#include "support/ImageAnalysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <numeric>

namespace vmic::testing {
namespace {

std::mutex planMutex;

// Forward transform of a square image, n rows of n/2 + 1 values.
std::vector<std::complex<float>> transform(const std::vector<float>& image, int side) {
    // Removing the mean zeroes the DC term, so a constant level does not swamp the correlation
    // peak or the first rings.
    std::vector<float> input(image);
    const float mean = std::accumulate(input.begin(), input.end(), 0.0f) / static_cast<float>(input.size());
    for (float& v : input) v -= mean;
    // A 2D real-to-complex transform yields side rows of side/2 + 1 values.
    std::vector<std::complex<float>> output(static_cast<size_t>(side) * (side / 2 + 1));
    fftwf_plan plan;
    {
        std::lock_guard lock(planMutex);
        plan = fftwf_plan_dft_r2c_2d(side, side, input.data(),
                                     reinterpret_cast<fftwf_complex*>(output.data()), FFTW_ESTIMATE);
    }
    fftwf_execute(plan);
    // This lock is held until return, covering the plan's destruction.
    std::lock_guard lock(planMutex);
    fftwf_destroy_plan(plan);
    return output;
}

// The spectrum is taken by value because FFTW's complex-to-real transform overwrites its input.
// The output is scaled by side * side, which does not matter because only peak positions are used.
std::vector<float> inverse(std::vector<std::complex<float>> spectrum, int side) {
    std::vector<float> output(static_cast<size_t>(side) * side);
    fftwf_plan plan;
    {
        std::lock_guard lock(planMutex);
        plan = fftwf_plan_dft_c2r_2d(side, side, reinterpret_cast<fftwf_complex*>(spectrum.data()),
                                     output.data(), FFTW_ESTIMATE);
    }
    fftwf_execute(plan);
    std::lock_guard lock(planMutex);
    fftwf_destroy_plan(plan);
    return output;
}

Shift peakOf(const std::vector<float>& correlation, int side) {
    const auto best = std::max_element(correlation.begin(), correlation.end()) - correlation.begin();
    int x = static_cast<int>(best % side), y = static_cast<int>(best / side);
    // Indices past half the side are treated as negative shifts: with side 512, column 510 becomes
    // -2.
    if (x > side / 2) x -= side;
    if (y > side / 2) y -= side;
    return {x, y};
}

}  // namespace

Shift MeasureShift(const std::vector<float>& a, const std::vector<float>& b, int side) {
    auto fa = transform(a, side);
    const auto fb = transform(b, side);
    // Multiplying fb by conj(fa) puts the correlation peak at the shift that takes a onto b.
    for (size_t i = 0; i < fa.size(); ++i) fa[i] = fb[i] * std::conj(fa[i]);
    return peakOf(inverse(fa, side), side);
}

Shift DiscPeak(const std::vector<float>& image, int side, double radius) {
    std::vector<float> disc(static_cast<size_t>(side) * side, 0.0f);
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            // The disc is centred on pixel (0, 0) with wraparound, so the peak's index is the disc
            // centre's position in the image.
            const int dy = r <= side / 2 ? r : r - side, dx = c <= side / 2 ? c : c - side;
            if (dx * dx + dy * dy <= radius * radius) disc[static_cast<size_t>(r) * side + c] = 1.0f;
        }
    }
    auto fi = transform(image, side);
    const auto fd = transform(disc, side);
    for (size_t i = 0; i < fi.size(); ++i) fi[i] *= std::conj(fd[i]);
    const auto correlation = inverse(fi, side);
    const auto best = std::max_element(correlation.begin(), correlation.end()) - correlation.begin();
    return {static_cast<int>(best % side), static_cast<int>(best / side)};
}

std::vector<double> RadialProfile(const std::vector<float>& image, int side, int reach) {
    const auto spectrum = transform(image, side);
    const int rings = side / 2 + 1, columns = side / 2 + 1;
    std::vector<double> sum(rings, 0.0), count(rings, 0.0);
    for (int r = 0; r < side; ++r) {
        const int ky = r <= side / 2 ? r : side - r;
        for (int c = 0; c < columns; ++c) {
            // The ring is the frequency radius rounded to the nearest integer: ky 3 and column 4
            // give ring 5. Corner frequencies beyond side/2 are dropped.
            const int ring = static_cast<int>(std::sqrt(double(ky * ky + c * c)) + 0.5);
            if (ring >= rings || (r == 0 && c == 0)) continue;
            sum[ring] += std::norm(spectrum[static_cast<size_t>(r) * columns + c]);
            count[ring] += 1.0;
        }
    }
    std::vector<double> average(rings, 0.0), profile(rings, 0.0);
    for (int l = 0; l < rings; ++l) average[l] = count[l] > 0 ? sum[l] / count[l] : 0.0;
    if (reach < 0) return average;
    for (int l = 0; l < rings; ++l) {
        // The background window is clipped at both ends: l 2 with reach 10 averages rings 0 to 12,
        // which is 13 values.
        const int from = std::max(0, l - 6), to = std::min(rings - 1, l + reach);
        double background = 0.0;
        for (int k = from; k <= to; ++k) background += average[k];
        profile[l] = average[l] - background / (to - from + 1);
    }
    return profile;
}

double BestFitDefocus(const std::vector<double>& profile, int side, double pixelAngstrom,
                      const CtfModel& model, int first, int end, double low, double high, double step) {
    // Starting below -1, the lowest possible correlation coefficient, means the first finite score
    // is always taken.
    double best = -2.0, bestDefocus = low;
    for (double defocus = low; defocus <= high; defocus += step) {
        double dm = 0.0, dd = 0.0, mm = 0.0;
        for (int l = first; l < end; ++l) {
            // Ring l is l / (side * pixel) per Angstrom: with side 512 and pixel 2, ring 34 is
            // about 1/30 A and ring 170 about 1/6 A.
            const double g = l / (side * pixelAngstrom), g2 = g * g;
            const double e = model.envelope(g2), ctf = model.ctf(g2, defocus);
            // Subtracting 0.5 centres ctf squared on zero, matching the background-subtracted
            // profile.
            const double m = e * e * (ctf * ctf - 0.5);
            dm += profile[l] * m;
            dd += profile[l] * profile[l];
            mm += m * m;
        }
        const double cc = dm / std::sqrt(dd * mm);
        if (cc > best) {
            best = cc;
            bestDefocus = defocus;
        }
    }
    // The strict > keeps the lowest defocus among equal scores.
    return bestDefocus;
}

}  // namespace vmic::testing
