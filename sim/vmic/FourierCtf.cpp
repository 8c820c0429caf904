#include "sim/vmic/FourierCtf.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <mutex>

#include "sim/vmic/Parallel.h"

namespace vmic {
namespace {

constexpr double kDefocusLevelSpacing = 300.0;  // A between the defoci blended across a tilted image
constexpr int kMaxDefocusLevels = 24;
constexpr int kBandRows = 32;
constexpr size_t kMaxCachedSizes = 16;  // plans in use stay alive when the cache is emptied

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};
template <typename T>
using FftwArray = std::unique_ptr<T[], FftwFree>;

template <typename T>
FftwArray<T> allocate(size_t count) {
    return FftwArray<T>(static_cast<T*>(fftwf_malloc(sizeof(T) * count)));
}

struct Plans {
    fftwf_plan forward = nullptr;
    fftwf_plan backward = nullptr;
    ~Plans() {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(backward);
    }
};

// Plans are made once per size. The planner is made thread-safe for the whole process, since other code in
// the same process may plan single-precision transforms too.
std::shared_ptr<const Plans> plansFor(int width, int height) {
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::shared_ptr<const Plans>> cache;
    std::lock_guard lock(mutex);
    if (cache.size() >= kMaxCachedSizes && cache.count({width, height}) == 0) cache.clear();
    auto& entry = cache[{width, height}];
    if (!entry) {
        const size_t complexCount = static_cast<size_t>(height) * (width / 2 + 1);
        auto real = allocate<float>(static_cast<size_t>(width) * height);
        auto spectrum = allocate<fftwf_complex>(complexCount);
        auto plans = std::make_shared<Plans>();
        plans->forward = fftwf_plan_dft_r2c_2d(height, width, real.get(), spectrum.get(), FFTW_ESTIMATE);
        plans->backward = fftwf_plan_dft_c2r_2d(height, width, spectrum.get(), real.get(), FFTW_ESTIMATE);
        entry = plans;
    }
    return entry;
}

// Squared spatial frequency of spectrum element (row, column), 1/A^2.
struct FrequencyGrid {
    int width, height;
    double stepCol, stepRow;  // 1/A per element
    double g2(int row, int column) const {
        const int fy = row <= height / 2 ? row : row - height;
        const double gx = column * stepCol, gy = fy * stepRow;
        return gx * gx + gy * gy;
    }
};

// Weight of level k (of levels spaced `spacing` apart from `first`) at defocus d: a hat function, so that
// the weights of all levels add to 1.
float levelWeight(double d, double first, double spacing, int k, int levels) {
    const double t = std::clamp((d - first) / spacing, 0.0, static_cast<double>(levels - 1));
    return static_cast<float>(std::max(0.0, 1.0 - std::abs(t - k)));
}

}  // namespace

void PhaseToContrast(std::vector<float>& map, int width, int height, const ImageGeometry& geometry,
                     const CtfModel& model) {
    const auto plans = plansFor(width, height);
    const size_t pixels = static_cast<size_t>(width) * height;
    const int columns = width / 2 + 1;
    const size_t complexCount = static_cast<size_t>(height) * columns;
    auto real = allocate<float>(pixels);
    auto spectrum = allocate<fftwf_complex>(complexCount);
    auto filtered = allocate<fftwf_complex>(complexCount);

    double mean = 0.0;
    for (float v : map) mean += v;
    mean /= static_cast<double>(pixels);
    for (size_t i = 0; i < pixels; ++i) real[i] = map[i] - static_cast<float>(mean);
    fftwf_execute_dft_r2c(plans->forward, real.get(), spectrum.get());

    // Defoci at the four corners bound the range across the image.
    double low = geometry.defocusAt(0, 0), high = low;
    for (auto [c, r] : {std::pair{width - 1, 0}, {0, height - 1}, {width - 1, height - 1}}) {
        low = std::min(low, geometry.defocusAt(c, r));
        high = std::max(high, geometry.defocusAt(c, r));
    }
    const int levels = std::clamp(static_cast<int>(std::ceil((high - low) / kDefocusLevelSpacing)) + 1, 1,
                                  kMaxDefocusLevels);
    const double spacing = levels > 1 ? (high - low) / (levels - 1) : 1.0;
    const double centre = geometry.defocusAt(0.5 * (width - 1), 0.5 * (height - 1));

    const FrequencyGrid grid{width, height, 1.0 / (width * geometry.pixelColAngstrom()),
                             1.0 / (height * geometry.pixelRowAngstrom())};
    const float scale = 2.0f / static_cast<float>(pixels);
    std::fill(map.begin(), map.end(), 0.0f);
    for (int k = 0; k < levels; ++k) {
        const double defocus = levels > 1 ? low + k * spacing : centre;
        ForEachBand(height, kBandRows, [&](int, int first, int end) {
            for (int row = first; row < end; ++row) {
                for (int column = 0; column < columns; ++column) {
                    const double g2 = grid.g2(row, column);
                    const auto transfer = static_cast<float>(model.ctf(g2, defocus) * model.envelope(g2));
                    const size_t i = static_cast<size_t>(row) * columns + column;
                    filtered[i][0] = spectrum[i][0] * transfer;
                    filtered[i][1] = spectrum[i][1] * transfer;
                }
            }
        });
        fftwf_execute_dft_c2r(plans->backward, filtered.get(), real.get());
        ForEachBand(height, kBandRows, [&](int, int first, int end) {
            for (int row = first; row < end; ++row) {
                for (int col = 0; col < width; ++col) {
                    const size_t i = static_cast<size_t>(row) * width + col;
                    const float weight =
                        levels > 1 ? levelWeight(geometry.defocusAt(col, row), low, spacing, k, levels)
                                   : 1.0f;
                    if (weight > 0.0f) map[i] += weight * scale * real[i];
                }
            }
        });
    }
}

}  // namespace vmic
