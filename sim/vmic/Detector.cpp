#include "sim/vmic/Detector.h"

#include <cmath>
#include <numbers>

#include "sim/vmic/Hash.h"
#include "sim/vmic/Parallel.h"

namespace vmic {
namespace {

constexpr int kBandRows = 16;

// A small fast generator per band (splitmix64 stream).
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() { return mix64(state_ += 0x9e3779b97f4a7c15ULL); }
    double uniform() { return unitOf(next()); }
    double gaussian() {
        const double u = 1.0 - uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
    }
    // Exact (by multiplication) for small means, normal approximation above.
    double poisson(double mean) {
        if (mean <= 0.0) return 0.0;
        if (mean < 20.0) {
            const double limit = std::exp(-mean);
            double product = uniform();
            int count = 0;
            while (product > limit) {
                product *= uniform();
                ++count;
            }
            return count;
        }
        return std::max(0.0, std::round(mean + std::sqrt(mean) * gaussian()));
    }

private:
    uint64_t state_;
};

// Fixed gain of a sensor position: a gentle large-scale shading and a per-pixel spread.
float gainAt(int64_t col, int64_t row, double variation) {
    const double shading = 1.0 + 0.04 * std::cos(col * 0.0123 + 0.7) * std::cos(row * 0.0091 + 1.3);
    return static_cast<float>(shading * (1.0 + variation * symmetricOf(hashAt(0x6a09e667, col, row))));
}

float darkAt(int64_t col, int64_t row, double mean) {
    return static_cast<float>(mean * (1.0 + 0.2 * symmetricOf(hashAt(0xbb67ae85, col, row))));
}

}  // namespace

void Expose(std::vector<float>& map, int width, int height, const Exposure& exposure) {
    ForEachBand(height, kBandRows, [&](int band, int first, int end) {
        Random random(hashAt(exposure.seed, band, 0));
        for (int row = first; row < end; ++row) {
            const auto sensorRow = static_cast<int64_t>(std::floor(exposure.sampling.sensorRow(row)));
            for (int col = 0; col < width; ++col) {
                const auto sensorCol = static_cast<int64_t>(std::floor(exposure.sampling.sensorCol(col)));
                float& value = map[static_cast<size_t>(row) * width + col];
                const double mean =
                    exposure.countsPerPixel * value * gainAt(sensorCol, sensorRow, exposure.gainVariation);
                value = static_cast<float>(random.poisson(mean)) +
                        darkAt(sensorCol, sensorRow, exposure.darkPerPixel);
            }
        }
    });
}

}  // namespace vmic
