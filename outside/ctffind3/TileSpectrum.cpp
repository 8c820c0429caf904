#include "outside/ctffind3/TileSpectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <numbers>
#include <thread>

#include "outside/ctffind3/FftwPlanner.h"

namespace {

// Up to this many threads share the tiles of a large image.
constexpr unsigned kMaxWorkers = 4;
constexpr int64_t kTilesPerWorker = 64;

struct FftwFree {
    void operator()(void* memory) const { fftwf_free(memory); }
};

// One worker's tile, its transform and its power sums.
struct TileWork {
    explicit TileWork(int32_t box)
        : input(fftwf_alloc_real(static_cast<size_t>(box) * box)),
          output(fftwf_alloc_complex(static_cast<size_t>(box) * (box / 2 + 1))),
          power(static_cast<size_t>(box) * (box / 2 + 1), 0.0) {
        if (input == nullptr || output == nullptr) throw std::bad_alloc();
    }
    std::unique_ptr<float[], FftwFree> input;
    std::unique_ptr<fftwf_complex[], FftwFree> output;
    std::vector<double> power;
};

// One real-to-complex plan for every worker: FFTW's new-array execute may run on several threads at once on
// buffers of the same alignment. Made and destroyed under the planner lock.
class TilePlan {
public:
    TilePlan(int32_t box, TileWork& work) {
        std::lock_guard lock(FftwPlannerLock());
        plan_ = fftwf_plan_dft_r2c_2d(box, box, work.input.get(), work.output.get(), FFTW_ESTIMATE);
    }
    ~TilePlan() {
        std::lock_guard lock(FftwPlannerLock());
        fftwf_destroy_plan(plan_);
    }
    TilePlan(const TilePlan&) = delete;
    TilePlan& operator=(const TilePlan&) = delete;

    void Execute(TileWork& work) const { fftwf_execute_dft_r2c(plan_, work.input.get(), work.output.get()); }

private:
    fftwf_plan plan_;
};

// The taper of every tile's edges, along one side: a raised cosine over this part of the tile at each edge,
// flat between. Untapered tiles half a tile apart share much of their scatter through the edges' leakage,
// and the averaged spectrum scatters less once the edges fall to zero; a wider taper blurs the rings.
constexpr double kTaperedPart = 0.25;

// The taper along one side, scaled so that the tile's power keeps its size.
std::vector<float> TileTaper(int32_t box) {
    std::vector<double> taper(static_cast<size_t>(box), 1.0);
    const double edge = kTaperedPart * box;
    double energy = 0.0;
    for (int32_t i = 0; i < box; ++i) {
        const double fromEdge = std::min(i + 0.5, box - i - 0.5);
        if (fromEdge < edge) taper[i] = 0.5 - 0.5 * std::cos(std::numbers::pi * fromEdge / edge);
        energy += taper[i] * taper[i];
    }
    const double scale = std::sqrt(static_cast<double>(box) / energy);
    std::vector<float> result(taper.size());
    for (size_t i = 0; i < taper.size(); ++i) result[i] = static_cast<float>(taper[i] * scale);
    return result;
}

// Adds the power of the tile at (x0, y0), its own mean under the taper removed and tapered, to the worker's
// sums.
void AddTile(const float* image, int32_t nx, int32_t x0, int32_t y0, int32_t box,
             const std::vector<float>& taper, const TilePlan& plan, TileWork& work) {
    // The mean under the taper, summed about one of the tile's own values, so that a flat tile's values
    // become exact zeros.
    float reference = 0.0f;
    for (int32_t i = 0; i < box * box; ++i) {
        const float value = image[static_cast<size_t>(y0 + i / box) * nx + x0 + i % box];
        if (std::isfinite(value)) {
            reference = value;
            break;
        }
    }
    double sum = 0.0, weights = 0.0;
    for (int32_t y = 0; y < box; ++y) {
        const float* row = image + static_cast<size_t>(y0 + y) * nx + x0;
        double rowSum = 0.0, rowWeights = 0.0;
        for (int32_t x = 0; x < box; ++x) {
            if (!std::isfinite(row[x])) continue;
            rowSum += taper[x] * (row[x] - reference);
            rowWeights += taper[x];
        }
        sum += taper[y] * rowSum;
        weights += taper[y] * rowWeights;
    }
    const float mean = weights > 0.0 ? static_cast<float>(reference + sum / weights) : reference;
    float* tile = work.input.get();
    for (int32_t y = 0; y < box; ++y) {
        const float* row = image + static_cast<size_t>(y0 + y) * nx + x0;
        float* out = tile + static_cast<size_t>(y) * box;
        for (int32_t x = 0; x < box; ++x) {
            out[x] = std::isfinite(row[x]) ? (row[x] - mean) * (taper[x] * taper[y]) : 0.0f;
        }
    }
    plan.Execute(work);
    const fftwf_complex* out = work.output.get();
    for (size_t k = 0; k < work.power.size(); ++k) {
        const double re = out[k][0], im = out[k][1];
        work.power[k] += re * re + im * im;
    }
}

}  // namespace

std::vector<double> AverageTilePower(const float* image, int32_t nx, int32_t ny, int32_t box) {
    const int32_t stride = std::max(box / 2, 1);
    const int64_t rows = (ny - box) / stride + 1, columns = (nx - box) / stride + 1;
    const int64_t tiles = rows * columns;
    const unsigned workers = static_cast<unsigned>(std::clamp<int64_t>(
        std::min<int64_t>(tiles / kTilesPerWorker, std::thread::hardware_concurrency()), 1, kMaxWorkers));

    std::vector<TileWork> work;
    for (unsigned w = 0; w < workers; ++w) work.emplace_back(box);
    const TilePlan plan(box, work[0]);
    const std::vector<float> taper = TileTaper(box);
    auto run = [&](unsigned w) {
        for (int64_t row = w; row < rows; row += workers) {
            for (int64_t column = 0; column < columns; ++column) {
                AddTile(image, nx, static_cast<int32_t>(column * stride), static_cast<int32_t>(row * stride),
                        box, taper, plan, work[w]);
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back(run, w);
    run(0);
    for (std::thread& thread : threads) thread.join();

    std::vector<double>& power = work[0].power;
    for (unsigned w = 1; w < workers; ++w) {
        for (size_t k = 0; k < power.size(); ++k) power[k] += work[w].power[k];
    }
    for (double& value : power) value /= static_cast<double>(tiles);
    return std::move(power);
}

void CentredLogSpectrum(const std::vector<double>& power, int32_t box, float* out) {
    const int32_t columns = box / 2 + 1;
    const size_t count = static_cast<size_t>(box) * box;
    const double maximum = *std::max_element(power.begin(), power.end());
    if (!(maximum > 0.0) || !std::isfinite(maximum)) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    const double floor = maximum * 1e-9;
    auto at = [&](int32_t kx, int32_t ky) {
        if (kx < 0) {
            kx = -kx;
            ky = -ky;
        }
        const int32_t row = ((ky % box) + box) % box;
        return static_cast<float>(std::log(power[static_cast<size_t>(row) * columns + kx] + floor));
    };
    const int32_t centre = box / 2;
    for (int32_t y = 0; y < box; ++y) {
        for (int32_t x = 0; x < box; ++x) {
            out[static_cast<size_t>(y) * box + x] = at(x - centre, y - centre);
        }
    }
    // The tile means were removed, so zero frequency holds no power; show its neighbour instead.
    out[static_cast<size_t>(centre) * box + centre] = at(1, 0);
}
