/*
 * Turns the specimen into per-pixel illumination maps. At high magnification the phase image is
 * passed through the CTF; at search magnification the transmission map is then shaded by a
 * Gaussian beam spot. Both maps are filled in bands of kBandRows rows by ForEachBand, and each
 * band writes only its own rows of the shared vector. BeamFactor separately gives the beam's
 * brightness from the intensity setting, or 0 when the beam does not reach the camera.
 */
#include "sim/vmic/Views.h"

#include <algorithm>
#include <cmath>

#include "sim/vmic/FourierCtf.h"
#include "sim/vmic/Parallel.h"

namespace vmic {
namespace {

// Rows handed to each ForEachBand task.
constexpr int kBandRows = 32;

// True when the whole view lies inside the empty area; it is a square, so the view's corners decide.
bool viewIsEmpty(const Specimen& specimen, const ImageGeometry& geometry, int width, int height) {
    // A corner on the soft edge has coverage below 1, so it is enough to render the view normally.
    for (auto [col, row] : {std::pair{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}}) {
        if (specimen.emptyCoverage(geometry.specimenAt(col, row)) < 1.0f) return false;
    }
    return true;
}

}  // namespace

std::vector<float> HighMagView(const Specimen& specimen, const ImageGeometry& geometry, int width, int height,
                               const CtfModel& model) {
    // Within the empty area nothing scatters: the open beam.
    if (viewIsEmpty(specimen, geometry, width, height))
        return std::vector<float>(static_cast<size_t>(width) * height, 1.0f);
    std::vector<float> map(static_cast<size_t>(width) * height);
    ForEachBand(height, kBandRows, [&](int, int first, int end) {
        for (int row = first; row < end; ++row) {
            for (int col = 0; col < width; ++col) {
                map[static_cast<size_t>(row) * width + col] = specimen.phase(geometry.specimenAt(col, row));
            }
        }
    });
    // PhaseToContrast turns the phase values into contrast in place. Adding 1 and clamping at 0
    // keeps illumination non-negative; for example, a contrast of -1.3 gives 0.
    PhaseToContrast(map, width, height, geometry, model);
    for (float& v : map) v = std::max(0.0f, 1.0f + v);
    return map;
}

Point SpotCentre(const Config& config, const Snapshot& state) {
    // The spot moves linearly with diffraction shift. For example, an offset of 10, 1e6 pixels per
    // shift and a shift of 2e-6 put the centre at 12 pixels.
    return {config.spotOffsetX + config.spotPixelsPerShift * state.diffShiftX,
            config.spotOffsetY + config.spotPixelsPerShift * state.diffShiftY};
}

std::vector<float> SearchView(const Specimen& specimen, const ImageGeometry& geometry, int width,
                              int height) {
    std::vector<float> map(static_cast<size_t>(width) * height);
    // Converts the column pixel size from angstroms to metres, the unit of the specimen
    // coordinates.
    const double pixelSize = geometry.pixelColAngstrom() * 1e-10;
    ForEachBand(height, kBandRows, [&](int, int first, int end) {
        for (int row = first; row < end; ++row) {
            for (int col = 0; col < width; ++col) {
                map[static_cast<size_t>(row) * width + col] =
                    specimen.transmission(geometry.specimenAt(col, row), pixelSize);
            }
        }
    });
    return map;
}

// The Gaussian exp(-(dx^2 + dy^2) / spread) is the product of one factor per column and one per row.
void ApplyBeamSpot(std::vector<float>& map, const SensorSampling& sampling, int width, int height,
                   const Config& config, const Snapshot& state) {
    const Point spot = SpotCentre(config, state);
    // The spread is 2 sigma squared; a sigma of 100 pixels gives 20000.
    const double spread = 2.0 * config.spotSigma * config.spotSigma;
    auto profile = [spread](int count, auto sensorOffset) {
        std::vector<double> factors(count);
        for (int k = 0; k < count; ++k) {
            const double d = sensorOffset(k);
            factors[k] = std::exp(-d * d / spread);
        }
        return factors;
    };
    // Computes width plus height exponentials instead of one per pixel.
    const auto across = profile(width, [&](int col) { return sampling.sensorCol(col) - spot.x; });
    const auto down = profile(height, [&](int row) { return sampling.sensorRow(row) - spot.y; });
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            // The brightness is 1 at the spot centre and never drops below spotFloor. For example,
            // a floor of 0.1 with both factors at 0.5 gives 0.1 + 0.9 * 0.25 = 0.325.
            const double beam = config.spotFloor + (1.0 - config.spotFloor) * down[row] * across[col];
            map[static_cast<size_t>(row) * width + col] *= static_cast<float>(beam);
        }
    }
}

double BeamFactor(const Config& config, const Snapshot& state) {
    if (!state.beamOnCamera) return 0.0;
    // An intensity equal to initialIntensity gives 1, and 0.25 above it gives e, about 2.72. The
    // factor is clamped to between 0.05 and 20.
    return std::clamp(std::exp(4.0 * (state.intensity - config.initialIntensity)), 0.05, 20.0);
}

}  // namespace vmic
