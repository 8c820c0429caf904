#include "outside/ctffind3/TileSpectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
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

// Adds the power of the tile at (x0, y0), its own mean removed, to the worker's sums.
void AddTile(const float* image, int32_t nx, int32_t x0, int32_t y0, int32_t box, const TilePlan& plan,
             TileWork& work) {
    double sum = 0.0;
    int64_t finite = 0;
    float* tile = work.input.get();
    for (int32_t y = 0; y < box; ++y) {
        const float* row = image + static_cast<size_t>(y0 + y) * nx + x0;
        for (int32_t x = 0; x < box; ++x) {
            const bool usable = std::isfinite(row[x]);
            tile[static_cast<size_t>(y) * box + x] = usable ? row[x] : 0.0f;
            if (usable) {
                sum += row[x];
                ++finite;
            }
        }
    }
    const float mean = finite > 0 ? static_cast<float>(sum / static_cast<double>(finite)) : 0.0f;
    for (int32_t y = 0; y < box; ++y) {
        const float* row = image + static_cast<size_t>(y0 + y) * nx + x0;
        for (int32_t x = 0; x < box; ++x) {
            float& value = tile[static_cast<size_t>(y) * box + x];
            value = std::isfinite(row[x]) ? value - mean : 0.0f;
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
    auto run = [&](unsigned w) {
        for (int64_t row = w; row < rows; row += workers) {
            for (int64_t column = 0; column < columns; ++column) {
                AddTile(image, nx, static_cast<int32_t>(column * stride), static_cast<int32_t>(row * stride),
                        box, plan, work[w]);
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
