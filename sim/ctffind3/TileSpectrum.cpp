/*
 * Averages the power spectra of overlapping square tiles of an image and turns the average into a
 * centred log image. AverageTilePower moves tiles by half a box, subtracts each tile's mean over
 * its finite pixels and zeroes non-finite ones, runs one reused FFTW plan per tile and sums
 * squared magnitudes in FFTW's box x (box/2+1) layout. CentredLogSpectrum reads that layout back,
 * filling the missing half by symmetry, and writes a box x box image with zero frequency at the
 * centre.
 */
#include "sim/ctffind3/TileSpectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "sim/ctffind3/FftwPlanner.h"

namespace {

struct FftwFree {
    void operator()(void* memory) const { fftwf_free(memory); }
};

// A forward real-to-complex plan on one tile buffer, made and destroyed under the planner lock.
class TileTransform {
public:
    // The planner lock is held because FFTW planning is not thread-safe; FFTW_ESTIMATE plans
    // without trial runs, so the buffers are not overwritten while planning.
    explicit TileTransform(int32_t box)
        : input_(fftwf_alloc_real(static_cast<size_t>(box) * box)),
          output_(fftwf_alloc_complex(static_cast<size_t>(box) * (box / 2 + 1))) {
        std::lock_guard lock(FftwPlannerLock());
        plan_ = fftwf_plan_dft_r2c_2d(box, box, input_.get(), output_.get(), FFTW_ESTIMATE);
    }
    ~TileTransform() {
        std::lock_guard lock(FftwPlannerLock());
        fftwf_destroy_plan(plan_);
    }
    TileTransform(const TileTransform&) = delete;
    TileTransform& operator=(const TileTransform&) = delete;

    float* Input() { return input_.get(); }
    const fftwf_complex* Output() const { return output_.get(); }
    void Execute() { fftwf_execute(plan_); }

private:
    // FFTW's allocators give aligned memory, and FftwFree returns it to them.
    std::unique_ptr<float[], FftwFree> input_;
    std::unique_ptr<fftwf_complex[], FftwFree> output_;
    fftwf_plan plan_;
};

}  // namespace

std::vector<double> AverageTilePower(const float* image, int32_t nx, int32_t ny, int32_t box) {
    const size_t columns = static_cast<size_t>(box / 2 + 1);
    std::vector<double> power(static_cast<size_t>(box) * columns, 0.0);
    TileTransform transform(box);
    // Tiles overlap by half; for box 1 the stride stays 1, not 0. With box 64 and nx 256, x0 runs
    // 0, 32, ... 192: seven tiles per row.
    const int32_t stride = std::max(box / 2, 1);
    int64_t tiles = 0;
    for (int32_t y0 = 0; y0 + box <= ny; y0 += stride) {
        for (int32_t x0 = 0; x0 + box <= nx; x0 += stride) {
            double sum = 0.0;
            int64_t finite = 0;
            for (int32_t y = 0; y < box; ++y) {
                const float* row = image + static_cast<size_t>(y0 + y) * nx + x0;
                for (int32_t x = 0; x < box; ++x) {
                    if (std::isfinite(row[x])) {
                        sum += row[x];
                        ++finite;
                    }
                }
            }
            // A tile with no finite pixel gets mean 0, so its input is all zeros.
            const float mean = finite > 0 ? static_cast<float>(sum / static_cast<double>(finite)) : 0.0f;
            float* tile = transform.Input();
            for (int32_t y = 0; y < box; ++y) {
                const float* row = image + static_cast<size_t>(y0 + y) * nx + x0;
                for (int32_t x = 0; x < box; ++x) {
                    *tile++ = std::isfinite(row[x]) ? row[x] - mean : 0.0f;
                }
            }
            // The plan is bound to the transform's own buffers, so the tile must be copied into
            // Input before Execute.
            transform.Execute();
            const fftwf_complex* out = transform.Output();
            for (size_t k = 0; k < power.size(); ++k) {
                const double re = out[k][0], im = out[k][1];
                power[k] += re * re + im * im;
            }
            ++tiles;
        }
    }
    // If the image is smaller than a box, no tile fits and all zeros are returned.
    if (tiles > 0) {
        for (double& value : power) value /= static_cast<double>(tiles);
    }
    return power;
}

void CentredLogSpectrum(const std::vector<double>& power, int32_t box, float* out) {
    const int32_t columns = box / 2 + 1;
    const size_t count = static_cast<size_t>(box) * box;
    const double maximum = *std::max_element(power.begin(), power.end());
    // The negated test also catches a NaN maximum; output is then all zeros.
    if (!(maximum > 0.0) || !std::isfinite(maximum)) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    // The floor keeps log finite for empty bins, at about 20.7 below the log of the maximum.
    const double floor = maximum * 1e-9;
    auto at = [&](int32_t kx, int32_t ky) {
        // For real input, power at (kx, ky) equals power at (-kx, -ky), which gives the columns
        // FFTW does not store.
        if (kx < 0) {
            kx = -kx;
            ky = -ky;
        }
        // Negative rows wrap: with box 64, ky -1 reads row 63.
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
