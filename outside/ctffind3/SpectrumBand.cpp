#include "outside/ctffind3/SpectrumBand.h"

#include <algorithm>
#include <cmath>

namespace {

// Polynomials of the radius up to this degree are treated as background in the two-dimensional fit; they
// are too smooth to follow Thon rings over a band holding a few of them.
constexpr int kBackgroundDegree = 5;

// Running mean over rings [i - reach, i + reach] within [1, last]; ring 0 holds no power after the tile
// means were removed.
std::vector<double> RunningMean(const std::vector<double>& rings, int32_t reach) {
    const int32_t last = static_cast<int32_t>(rings.size()) - 1;
    std::vector<double> smooth(rings.size(), 0.0);
    for (int32_t i = 1; i <= last; ++i) {
        const int32_t lo = std::max(1, i - reach), hi = std::min(last, i + reach);
        double sum = 0.0;
        for (int32_t j = lo; j <= hi; ++j) sum += rings[j];
        smooth[i] = sum / (hi - lo + 1);
    }
    smooth[0] = smooth.size() > 1 ? smooth[1] : 0.0;
    return smooth;
}

double Interpolate(const std::vector<double>& rings, double radius) {
    const size_t below = static_cast<size_t>(radius);
    if (below + 1 >= rings.size()) return rings.back();
    const double t = radius - static_cast<double>(below);
    return rings[below] * (1.0 - t) + rings[below + 1] * t;
}

// Visits the half-plane pixels (kx >= 0) within radius box / 2 with their radius and storage index.
template <typename Visit>
void ForEachPixel(int32_t box, Visit visit) {
    const int32_t half = box / 2, columns = box / 2 + 1;
    for (int32_t row = 0; row < box; ++row) {
        const int32_t ky = row <= half ? row : row - box;
        for (int32_t kx = 0; kx <= half; ++kx) {
            const double radius = std::hypot(static_cast<double>(kx), static_cast<double>(ky));
            if (radius <= half) visit(kx, ky, radius, static_cast<size_t>(row) * columns + kx);
        }
    }
}

std::vector<double> RingMeans(int32_t box, const std::vector<double>& values) {
    std::vector<double> sum(box / 2 + 1, 0.0);
    std::vector<int64_t> count(box / 2 + 1, 0);
    ForEachPixel(box, [&](int32_t, int32_t, double radius, size_t k) {
        const size_t ring = static_cast<size_t>(radius + 0.5);
        if (ring < sum.size()) {
            sum[ring] += values[k];
            ++count[ring];
        }
    });
    for (size_t i = 0; i < sum.size(); ++i)
        sum[i] = count[i] > 0 ? sum[i] / static_cast<double>(count[i]) : 0.0;
    return sum;
}

// Gram-Schmidt on the powers of the scaled radius, over the band pixels.
std::vector<std::vector<double>> SmoothBasis(const std::vector<double>& radii, double first, double end) {
    const double centre = 0.5 * (first + end), scale = std::max(0.5 * (end - first), 1.0);
    std::vector<std::vector<double>> basis;
    for (int degree = 0; degree <= kBackgroundDegree; ++degree) {
        std::vector<double> vector(radii.size());
        for (size_t i = 0; i < radii.size(); ++i) vector[i] = std::pow((radii[i] - centre) / scale, degree);
        for (int pass = 0; pass < 2; ++pass) {
            for (const std::vector<double>& q : basis) {
                double dot = 0.0;
                for (size_t i = 0; i < vector.size(); ++i) dot += vector[i] * q[i];
                for (size_t i = 0; i < vector.size(); ++i) vector[i] -= dot * q[i];
            }
        }
        double norm = 0.0;
        for (double value : vector) norm += value * value;
        norm = std::sqrt(norm);
        if (norm <= 1e-9 * std::sqrt(static_cast<double>(radii.size()))) break;
        for (double& value : vector) value /= norm;
        basis.push_back(std::move(vector));
    }
    return basis;
}

}  // namespace

PreparedSpectrum PrepareSpectrum(const std::vector<double>& power, int32_t box, float frequencyStep,
                                 int32_t firstRing, int32_t endRing) {
    const int32_t reach = std::max(2, box / 16);
    std::vector<double> amplitude(power.size());
    for (size_t k = 0; k < power.size(); ++k) amplitude[k] = std::sqrt(std::max(power[k], 0.0));

    const std::vector<double> background = RunningMean(RingMeans(box, amplitude), reach);
    std::vector<double> residual(power.size(), 0.0), squared(power.size(), 0.0);
    ForEachPixel(box, [&](int32_t, int32_t, double radius, size_t k) {
        residual[k] = amplitude[k] - Interpolate(background, radius);
        squared[k] = residual[k] * residual[k];
    });
    const std::vector<double> spread = RunningMean(RingMeans(box, squared), reach);
    ForEachPixel(box, [&](int32_t, int32_t, double radius, size_t k) {
        const double s = std::sqrt(Interpolate(spread, radius));
        residual[k] = s > 0.0 ? residual[k] / s : 0.0;
    });

    PreparedSpectrum prepared;
    const std::vector<double> profile = RingMeans(box, residual);
    prepared.profile.assign(profile.begin(), profile.end());

    std::vector<double> radii;
    ForEachPixel(box, [&](int32_t kx, int32_t ky, double radius, size_t k) {
        // The axes carry the streaks of the tile edges.
        if (kx == 0 || ky == 0 || radius < firstRing || radius >= endRing) return;
        const double phi = std::atan2(static_cast<double>(ky), static_cast<double>(kx));
        prepared.pixels.push_back({static_cast<float>(radius) * frequencyStep,
                                   static_cast<float>(std::cos(2.0 * phi)),
                                   static_cast<float>(std::sin(2.0 * phi))});
        prepared.data.push_back(residual[k]);
        radii.push_back(radius);
    });
    prepared.smoothBasis = SmoothBasis(radii, firstRing, endRing);
    for (const std::vector<double>& q : prepared.smoothBasis) {
        double dot = 0.0;
        for (size_t i = 0; i < q.size(); ++i) dot += prepared.data[i] * q[i];
        for (size_t i = 0; i < q.size(); ++i) prepared.data[i] -= dot * q[i];
    }
    return prepared;
}
