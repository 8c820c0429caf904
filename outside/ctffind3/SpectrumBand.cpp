/*
 * Builds a per-pixel table of the spectrum's half plane out to a few rings past the band. The
 * filter takes each ring's running background off every pixel, then divides the remainder by the
 * square root of the running mean of its square. The constructor computes each pixel's frequency,
 * direction, storage index, ring and interpolation weights once. Sample, Residual and Apply then
 * work on value vectors in that pixel order. Apply returns only the band pixels' normalised
 * values.
 */
#include "outside/ctffind3/SpectrumBand.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The running mean reaches box / 16 rings on each side, and never fewer than 2: 2 for a box of 32
// or less, 16 for 256.
BandFilter::BandFilter(int32_t box, float frequencyStep, int32_t firstRing, int32_t endRing)
    : reach_(std::max(2, box / 16)) {
    // Storage rows hold box / 2 + 1 columns, the real transform's half plane.
    const int32_t half = box / 2, columns = box / 2 + 1;
    // A band pixel's background reaches rings within reach of its two rings; its spread reaches the
    // backgrounds of the pixels of those rings, one ring and reach further again.
    lastRing_ = std::clamp(endRing + 2 * reach_ + 1, 1, half);
    // Sized so ring numbers up to lastRing_ index it directly.
    ringCount_.assign(static_cast<size_t>(lastRing_) + 1, 0.0);
    for (int32_t row = 0; row < box; ++row) {
        // Rows past the middle are negative frequencies: in a box of 8, row 6 is ky = -2.
        const int32_t ky = row <= half ? row : row - box;
        for (int32_t kx = 0; kx <= half; ++kx) {
            const double radius = std::hypot(static_cast<double>(kx), static_cast<double>(ky));
            // The ring is the radius rounded to the nearest integer: 3.4 falls in ring 3, 3.5 in
            // ring 4.
            const int32_t ring = static_cast<int32_t>(radius + 0.5);
            // Corners past the inscribed circle, the origin ring and rings past lastRing_ are left
            // out.
            if (radius > half || ring < 1 || ring > lastRing_) continue;
            const double phi = std::atan2(static_cast<double>(ky), static_cast<double>(kx));
            pixels_.push_back({static_cast<float>(radius) * frequencyStep,
                               static_cast<float>(std::cos(2.0 * phi)),
                               static_cast<float>(std::sin(2.0 * phi))});
            storage_.push_back(static_cast<size_t>(row) * columns + kx);
            ring_.push_back(ring);
            // Capping below at lastRing_ - 1 keeps below + 1 within the smoothed rings. With
            // lastRing_ 10, radius 10.3 gives below 9, fraction min(1.3, 1) = 1, so ring 10 alone.
            const int32_t below = std::min(static_cast<int32_t>(radius), lastRing_ - 1);
            below_.push_back(below);
            fraction_.push_back(static_cast<float>(std::min(radius - below, 1.0)));
            // Pixels on either axis are kept for the background but left out of the band.
            inBand_.push_back(kx != 0 && ky != 0 && radius >= firstRing && radius < endRing);
            ringCount_[ring] += 1.0;
        }
    }
}

std::vector<float> BandFilter::Sample(const std::vector<double>& power) const {
    std::vector<float> values(storage_.size());
    // Gathers each pixel's power from its place in the spectrum.
    for (size_t i = 0; i < storage_.size(); ++i) values[i] = static_cast<float>(power[storage_[i]]);
    return values;
}

void BandFilter::RunningMean(const std::vector<double>& rings, std::vector<double>* smooth) const {
    smooth->assign(rings.size(), 0.0);
    // The window is clipped at ring 1 and lastRing_: with reach 2, ring 1 averages rings 1 to 3.
    for (int32_t i = 1; i <= lastRing_; ++i) {
        const int32_t lo = std::max(1, i - reach_), hi = std::min(lastRing_, i + reach_);
        double sum = 0.0;
        for (int32_t j = lo; j <= hi; ++j) sum += rings[j];
        (*smooth)[i] = sum / (hi - lo + 1);
    }
    (*smooth)[0] = (*smooth)[1];
}

// Ring means come first, then the running mean over rings, then linear interpolation between the
// rings on either side of each pixel's radius.
void BandFilter::Smoothed(const std::vector<float>& values, std::vector<double>* atPixels) const {
    std::vector<double> rings(ringCount_.size(), 0.0), smooth;
    for (size_t i = 0; i < values.size(); ++i) rings[ring_[i]] += values[i];
    // A ring with no pixels gets 0.
    for (size_t ring = 1; ring < rings.size(); ++ring)
        rings[ring] = ringCount_[ring] > 0.0 ? rings[ring] / ringCount_[ring] : 0.0;
    RunningMean(rings, &smooth);
    atPixels->resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const double t = fraction_[i];
        (*atPixels)[i] = smooth[below_[i]] * (1.0 - t) + smooth[below_[i] + 1] * t;
    }
}

std::vector<float> BandFilter::Residual(const std::vector<float>& values) const {
    std::vector<double> background;
    Smoothed(values, &background);
    std::vector<float> residual(values.size());
    for (size_t i = 0; i < values.size(); ++i) residual[i] = static_cast<float>(values[i] - background[i]);
    return residual;
}

void BandFilter::Apply(const std::vector<float>& values, std::vector<float>* band,
                       std::vector<double>* spreadAtPixels) const {
    const std::vector<float> residual = Residual(values);
    std::vector<float> squared(values.size());
    // Smoothing the squared residuals gives each pixel's local variance, the spread it is scaled
    // by.
    for (size_t i = 0; i < values.size(); ++i) squared[i] = residual[i] * residual[i];
    std::vector<double> spread;
    Smoothed(squared, &spread);
    band->clear();
    for (size_t i = 0; i < values.size(); ++i) {
        if (!inBand_[i]) continue;
        // A zero spread gives 0 instead of dividing by zero.
        band->push_back(spread[i] > 0.0 ? static_cast<float>(residual[i] / std::sqrt(spread[i])) : 0.0f);
    }
    // Only pixels in the band are returned in band; the spread is kept for every pixel.
    if (spreadAtPixels != nullptr) *spreadAtPixels = std::move(spread);
}
