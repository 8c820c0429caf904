#include "sim/vmic/Detector.h"

#include <cmath>
#include <numbers>

#include "sim/vmic/Hash.h"
#include "sim/vmic/Parallel.h"

namespace vmic {
namespace {

constexpr int kBandRows = 16;
constexpr double kExactPoissonBelow = 20.0;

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

private:
    uint64_t state_;
};

// Exact (by multiplication) for small means, the normal approximation with the given deviate above.
template <typename Gaussian>
double poisson(double mean, Random& random, Gaussian gaussian) {
    if (mean <= 0.0) return 0.0;
    if (mean < kExactPoissonBelow) {
        const double limit = std::exp(-mean);
        double product = random.uniform();
        int count = 0;
        while (product > limit) {
            product *= random.uniform();
            ++count;
        }
        return count;
    }
    return std::max(0.0, std::round(mean + std::sqrt(mean) * gaussian()));
}

// Fixed gain of a sensor position: a gentle large-scale shading and a per-pixel spread; 1 where the gain is
// corrected.
float gainAt(int64_t col, int64_t row, const Exposure& exposure) {
    if (exposure.gainCorrected) return 1.0f;
    const double shading = 1.0 + 0.04 * std::cos(col * 0.0123 + 0.7) * std::cos(row * 0.0091 + 1.3);
    return static_cast<float>(shading *
                              (1.0 + exposure.gainVariation * symmetricOf(hashAt(0x6a09e667, col, row))));
}

float darkAt(int64_t col, int64_t row, double mean) {
    return static_cast<float>(mean * (1.0 + 0.2 * symmetricOf(hashAt(0xbb67ae85, col, row))));
}

// Runs work(index, random, sensorCol, sensorRow) over every pixel, band by band, with the band's generator
// and the sensor pixel the output pixel starts at.
template <typename Work>
void forEachPixel(int width, int height, const Exposure& exposure, Work work) {
    ForEachBand(height, kBandRows, [&](int band, int first, int end) {
        Random random(hashAt(exposure.seed, band, 0));
        for (int row = first; row < end; ++row) {
            const auto sensorRow = static_cast<int64_t>(std::floor(exposure.sampling.sensorRow(row)));
            for (int col = 0; col < width; ++col) {
                const auto sensorCol = static_cast<int64_t>(std::floor(exposure.sampling.sensorCol(col)));
                work(static_cast<size_t>(row) * width + col, random, sensorCol, sensorRow);
            }
        }
    });
}

// A cheap deviate of zero mean and unit variance: the sum of four uniforms of 16 bits each (Irwin-Hall),
// scaled; its tails end at 3.46.
float quickGaussian(uint64_t hash) {
    const uint64_t sum = (hash & 0xffff) + ((hash >> 16) & 0xffff) + ((hash >> 32) & 0xffff) + (hash >> 48);
    return (static_cast<float>(sum) * 0x1.0p-16f - 2.0f) * 1.7320508f;
}

}  // namespace

void Expose(std::vector<float>& map, int width, int height, const Exposure& exposure) {
    forEachPixel(width, height, exposure, [&](size_t i, Random& random, int64_t col, int64_t row) {
        const double mean = exposure.countsPerPixel * map[i] * gainAt(col, row, exposure);
        map[i] = static_cast<float>(poisson(mean, random, [&] { return random.gaussian(); })) +
                 darkAt(col, row, exposure.darkPerPixel);
    });
}

SensorPattern PatternOf(int width, int height, const Exposure& exposure) {
    const size_t pixels = static_cast<size_t>(width) * height;
    SensorPattern pattern{std::vector<float>(pixels), std::vector<float>(pixels)};
    forEachPixel(width, height, exposure, [&](size_t i, Random&, int64_t col, int64_t row) {
        pattern.gain[i] = gainAt(col, row, exposure);
        pattern.dark[i] = darkAt(col, row, exposure.darkPerPixel);
    });
    return pattern;
}

void ExposeLive(std::vector<float>& map, int width, int height, const Exposure& exposure,
                const SensorPattern& pattern) {
    forEachPixel(width, height, exposure, [&](size_t i, Random& random, int64_t, int64_t) {
        const double mean = exposure.countsPerPixel * map[i] * pattern.gain[i];
        map[i] = static_cast<float>(poisson(mean, random, [&] { return quickGaussian(random.next()); })) +
                 pattern.dark[i];
    });
}

}  // namespace vmic
