#include "outside/ctffind3/bench/ReferenceFit.h"

#include <fftw3.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "ctf/PowellOptimization.h"

namespace {

// The objective where the expected power would not be positive.
constexpr double kOutside = 1.0e30;

// A periodogram pixel of the band: what its expected power needs but the defocus.
struct BandPixel {
    double g2;
    double cos2, sin2;  // of twice the direction
    double envelope2;   // the squared envelope
    double power;
};

// Minus the log-likelihood of the band's pixels, less its value at the start, over the defocus (mean and
// the two astigmatism terms, in kA) and the shot noise and scale (in units of the band's mean power).
class Likelihood : public PowellOptimization {
public:
    Likelihood(const SyntheticTransfer& transfer, std::vector<BandPixel> pixels)
        : transfer_(transfer), pixels_(std::move(pixels)) {
        for (const BandPixel& p : pixels_) unit_ += p.power;
        unit_ /= static_cast<double>(pixels_.size());
    }

    void SetOrigin(const float* parameters) { origin_ = Minus(parameters); }

    float MainFunc(float* parameters) override { return static_cast<float>(Minus(parameters) - origin_); }

private:
    double Minus(const float* x) const {
        const double mean = 1000.0 * x[0], ax = 1000.0 * x[1], ay = 1000.0 * x[2];
        const double noise = unit_ * x[3], scale = unit_ * x[4];
        double sum = 0.0;
        for (const BandPixel& p : pixels_) {
            const double ctf = transfer_.Ctf(p.g2, mean + ax * p.cos2 + ay * p.sin2);
            const double expected = noise + scale * p.envelope2 * ctf * ctf;
            if (!(expected > 0.0)) return kOutside;
            sum += std::log(expected) + p.power / expected;
        }
        return sum;
    }

    const SyntheticTransfer& transfer_;
    const std::vector<BandPixel> pixels_;
    double unit_ = 0.0;
    double origin_ = 0.0;
};

// The band's pixels of the image's periodogram (the image's mean removed), one half plane.
std::vector<BandPixel> BandPeriodogram(const SyntheticCtf& s, const SyntheticTransfer& transfer,
                                       const std::vector<float>& image, float resolutionLow,
                                       float resolutionHigh, std::mutex& plannerLock) {
    const size_t count = static_cast<size_t>(s.nx) * s.ny, columns = static_cast<size_t>(s.nx / 2 + 1);
    double* real = fftw_alloc_real(count);
    fftw_complex* spectrum = fftw_alloc_complex(columns * s.ny);
    fftw_plan plan;
    {
        std::lock_guard lock(plannerLock);
        plan = fftw_plan_dft_r2c_2d(s.ny, s.nx, real, spectrum, FFTW_ESTIMATE);
    }
    double mean = 0.0;
    for (float value : image) mean += value;
    mean /= static_cast<double>(count);
    for (size_t i = 0; i < count; ++i) real[i] = image[i] - mean;
    fftw_execute(plan);
    std::vector<BandPixel> pixels;
    const double low = 1.0 / resolutionLow, high = 1.0 / resolutionHigh;
    for (int32_t row = 0; row < s.ny; ++row) {
        const double fy = (row <= s.ny / 2 ? row : row - s.ny) / (s.ny * s.pixelSize);
        for (size_t column = 1; column < columns; ++column) {
            const double fx = static_cast<double>(column) / (s.nx * s.pixelSize);
            const double g2 = fx * fx + fy * fy, g = std::sqrt(g2);
            if (g < low || g >= high) continue;
            const double phi = std::atan2(fy, fx), envelope = transfer.Envelope(g2);
            const fftw_complex& value = spectrum[row * columns + column];
            pixels.push_back({g2, std::cos(2.0 * phi), std::sin(2.0 * phi), envelope * envelope,
                              (value[0] * value[0] + value[1] * value[1]) / static_cast<double>(count)});
        }
    }
    {
        std::lock_guard lock(plannerLock);
        fftw_destroy_plan(plan);
    }
    fftw_free(spectrum);
    fftw_free(real);
    return pixels;
}

}  // namespace

ReferenceResult ReferenceFit(const SyntheticCtf& s, const std::vector<float>& image, float resolutionLow,
                             float resolutionHigh, std::mutex& plannerLock) {
    const SyntheticTransfer transfer(s);
    Likelihood likelihood(transfer,
                          BandPeriodogram(s, transfer, image, resolutionLow, resolutionHigh, plannerLock));
    const double axis = s.angleDegrees * std::numbers::pi / 180.0, half = 0.5 * (s.df1 - s.df2);
    // The start: the true defocus, and about the two scales of the band's mean power.
    float point[5] = {static_cast<float>(0.5e-3 * (s.df1 + s.df2)),
                      static_cast<float>(1e-3 * half * std::cos(2.0 * axis)),
                      static_cast<float>(1e-3 * half * std::sin(2.0 * axis)), 0.5f, 1.0f};
    likelihood.SetDimension(5);
    likelihood.Tolerance = 1.0e-5f;
    likelihood.SetOrigin(point);
    // Its value is near zero, on which the tolerance is strict: a search that ends by its count of
    // iterations has still found the maximum.
    float value = 0.0f;
    likelihood.Minimize(point, &value);
    if (!std::isfinite(value)) return {};
    const float mean = 1000.0f * point[0], amplitude = 1000.0f * std::hypot(point[1], point[2]);
    return {true, mean + amplitude, mean - amplitude,
            0.5f * std::atan2(point[2], point[1]) * 180.0f / std::numbers::pi_v<float>};
}
