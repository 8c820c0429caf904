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
constexpr int kStripMargin = 128;   // columns beyond a strip's own, for the spread of the transfer function
constexpr int kStripRounding = 64;  // strip widths come in few sizes, so that few plans are made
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
    if (levels == 1) return 1.0f;
    const double t = std::clamp((d - first) / spacing, 0.0, static_cast<double>(levels - 1));
    return static_cast<float>(std::max(0.0, 1.0 - std::abs(t - k)));
}

// Contrast of columns [x0, x0 + stripWidth) of the mean-free phase map at one defocus, transformed as one
// piece: 2 F^-1[ctf E F[phase]].
void filterStrip(const std::vector<float>& phase, int width, int height, int x0, int stripWidth,
                 double defocus, const ImageGeometry& geometry, const CtfModel& model, float* out) {
    const auto plans = plansFor(stripWidth, height);
    const int columns = stripWidth / 2 + 1;
    const size_t complexCount = static_cast<size_t>(height) * columns;
    auto spectrum = allocate<fftwf_complex>(complexCount);
    for (int row = 0; row < height; ++row) {
        std::copy_n(phase.begin() + static_cast<size_t>(row) * width + x0, stripWidth,
                    out + static_cast<size_t>(row) * stripWidth);
    }
    fftwf_execute_dft_r2c(plans->forward, out, spectrum.get());
    const FrequencyGrid grid{stripWidth, height, 1.0 / (stripWidth * geometry.pixelColAngstrom()),
                             1.0 / (height * geometry.pixelRowAngstrom())};
    const float scale = 2.0f / static_cast<float>(static_cast<size_t>(stripWidth) * height);
    ForEachBand(height, kBandRows, [&](int, int first, int end) {
        for (int row = first; row < end; ++row) {
            for (int column = 0; column < columns; ++column) {
                const double g2 = grid.g2(row, column);
                const auto transfer = static_cast<float>(model.ctf(g2, defocus) * model.envelope(g2)) * scale;
                const size_t i = static_cast<size_t>(row) * columns + column;
                spectrum[i][0] *= transfer;
                spectrum[i][1] *= transfer;
            }
        }
    });
    spectrum[0][0] = spectrum[0][1] = 0.0f;  // each strip keeps the mean brightness
    fftwf_execute_dft_c2r(plans->backward, spectrum.get(), out);
}

}  // namespace

void PhaseToContrast(std::vector<float>& map, int width, int height, const ImageGeometry& geometry,
                     const CtfModel& model) {
    const size_t pixels = static_cast<size_t>(width) * height;
    double mean = 0.0;
    for (float v : map) mean += v;
    mean /= static_cast<double>(pixels);
    for (float& v : map) v -= static_cast<float>(mean);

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
    // When the defocus changes along the rows only (tilt axis along the columns), each level needs only the
    // columns its weight covers, plus a margin for the spread of the transfer function.
    const bool alongRows = levels > 1 && std::abs(geometry.defocusPerRow()) * height < 1.0;

    std::vector<float> contrast(pixels, 0.0f);
    auto strip = allocate<float>(pixels);
    for (int k = 0; k < levels; ++k) {
        const double defocus = levels > 1 ? low + k * spacing : centre;
        int x0 = 0, x1 = width;
        if (alongRows) {
            const double a = (defocus - spacing - geometry.defocusAt(0, 0)) / geometry.defocusPerCol();
            const double b = (defocus + spacing - geometry.defocusAt(0, 0)) / geometry.defocusPerCol();
            x0 = std::max(0, static_cast<int>(std::floor(std::min(a, b))) - kStripMargin);
            const int wanted = static_cast<int>(std::ceil(std::max(a, b))) + kStripMargin - x0;
            const int rounded =
                std::min(width, (wanted + kStripRounding - 1) / kStripRounding * kStripRounding);
            x0 = std::min(x0, width - rounded);
            x1 = x0 + rounded;
        }
        const int stripWidth = x1 - x0;
        filterStrip(map, width, height, x0, stripWidth, defocus, geometry, model, strip.get());
        ForEachBand(height, kBandRows, [&](int, int first, int end) {
            for (int row = first; row < end; ++row) {
                for (int col = x0; col < x1; ++col) {
                    const float weight = levelWeight(geometry.defocusAt(col, row), low, spacing, k, levels);
                    if (weight > 0.0f) {
                        contrast[static_cast<size_t>(row) * width + col] +=
                            weight * strip[static_cast<size_t>(row) * stripWidth + col - x0];
                    }
                }
            }
        });
    }
    map.swap(contrast);
}

}  // namespace vmic
