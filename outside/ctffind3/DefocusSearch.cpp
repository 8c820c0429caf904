#include "outside/ctffind3/DefocusSearch.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace {

// Maxima of the grid of mean defoci that are refined further.
constexpr size_t kCandidates = 3;
// The astigmatism grid reaches this far (A, half the difference of the two principal defoci) in steps of
// this part of the quarter period.
constexpr float kAstigmatismReach = 1500.0f;
constexpr float kAstigmatismSpacing = 0.5f;

struct Scored {
    Defocus defocus;
    float cc;
};

// The best astigmatism for a mean defocus on a square grid within a circle.
Scored BestAstigmatism(const SpectrumFit& fit, float mean) {
    const float spacing = kAstigmatismSpacing * fit.QuarterPeriod();
    const int32_t steps = static_cast<int32_t>(kAstigmatismReach / spacing);
    Scored best{{mean, 0.0f, 0.0f}, fit.Correlation({mean, 0.0f, 0.0f})};
    for (int32_t i = -steps; i <= steps; ++i) {
        for (int32_t j = -steps; j <= steps; ++j) {
            const float ax = static_cast<float>(i) * spacing, ay = static_cast<float>(j) * spacing;
            if ((i == 0 && j == 0) || std::hypot(ax, ay) > kAstigmatismReach) continue;
            const float cc = fit.Correlation({mean, ax, ay});
            if (cc > best.cc) best = {{mean, ax, ay}, cc};
        }
    }
    return best;
}

}  // namespace

std::vector<Defocus> StartPoints(const SpectrumFit& fit, float low, float high, float step) {
    if (low > high) std::swap(low, high);
    const float spacing = std::min(step, fit.QuarterPeriod());
    const int32_t points =
        static_cast<int32_t>(std::min(std::ceil((high - low) / spacing), kMaxGridPoints - 1.0f)) + 1;
    std::vector<float> cc(static_cast<size_t>(points));
    auto mean = [&](int32_t i) {
        return points == 1 ? low
                           : low + (high - low) * static_cast<float>(i) / static_cast<float>(points - 1);
    };
    for (int32_t i = 0; i < points; ++i) cc[i] = fit.Correlation({mean(i), 0.0f, 0.0f});

    std::vector<std::pair<float, int32_t>> maxima;
    for (int32_t i = 0; i < points; ++i) {
        const bool left = i == 0 || cc[i] >= cc[i - 1], right = i == points - 1 || cc[i] >= cc[i + 1];
        if (std::isfinite(cc[i]) && left && right) maxima.emplace_back(cc[i], i);
    }
    std::sort(maxima.begin(), maxima.end(), std::greater<>());
    if (maxima.size() > kCandidates) maxima.resize(kCandidates);

    std::vector<Scored> starts;
    for (const auto& [value, i] : maxima) starts.push_back(BestAstigmatism(fit, mean(i)));
    std::sort(starts.begin(), starts.end(), [](const Scored& a, const Scored& b) { return a.cc > b.cc; });
    std::vector<Defocus> result;
    for (const Scored& s : starts) result.push_back(s.defocus);
    return result;
}
