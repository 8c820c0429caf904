#include "talmera4/core/HoleContrast.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t kSide = 512;
constexpr double kDiscReach = 0.7;  // radii
constexpr double kRingFrom = 1.3;
constexpr double kRingTo = 1.7;
// A hole's disc is brighter than the carbon ring by at least this share of the ring's level, and by at
// least a few grey levels.
constexpr double kLeastContrast = 0.2;
constexpr double kLeastLevels = 4.0;

}  // namespace

bool ShowsHole(const uint8_t* frame, PixelShift offset, int32_t radius) {
    const int32_t centreColumn = kSide / 2 + offset.x;
    const int32_t centreRow = kSide / 2 - offset.y;
    const auto reach = static_cast<int32_t>(kRingTo * radius) + 1;
    std::vector<uint8_t> disc, ring;
    for (int32_t row = centreRow - reach; row <= centreRow + reach; ++row) {
        for (int32_t column = centreColumn - reach; column <= centreColumn + reach; ++column) {
            if (row < 0 || row >= kSide || column < 0 || column >= kSide) continue;
            const double dc = column - centreColumn, dr = row - centreRow;
            const double distance = std::sqrt(dc * dc + dr * dr) / radius;
            const uint8_t pixel = frame[static_cast<size_t>(row) * kSide + static_cast<size_t>(column)];
            if (distance <= kDiscReach) {
                disc.push_back(pixel);
            } else if (distance >= kRingFrom && distance <= kRingTo) {
                ring.push_back(pixel);
            }
        }
    }
    if (disc.empty() || ring.empty()) return false;
    auto mean = [](const std::vector<uint8_t>& pixels) {
        double sum = 0.0;
        for (uint8_t p : pixels) sum += p;
        return sum / static_cast<double>(pixels.size());
    };
    // Means, not single pixels: the frames of a counting camera are noisy pixel by pixel.
    const double discMean = mean(disc), ringMean = mean(ring);
    return discMean - ringMean >= std::max(kLeastContrast * ringMean, kLeastLevels);
}
