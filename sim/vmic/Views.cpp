#include "sim/vmic/Views.h"

#include <algorithm>
#include <cmath>

#include "sim/vmic/FourierCtf.h"
#include "sim/vmic/Parallel.h"

namespace vmic {
namespace {

constexpr int kBandRows = 32;

}  // namespace

std::vector<float> HighMagView(const Specimen& specimen, const ImageGeometry& geometry, int width, int height,
                               const CtfModel& model) {
    std::vector<float> map(static_cast<size_t>(width) * height);
    ForEachBand(height, kBandRows, [&](int, int first, int end) {
        for (int row = first; row < end; ++row) {
            for (int col = 0; col < width; ++col) {
                map[static_cast<size_t>(row) * width + col] = specimen.phase(geometry.specimenAt(col, row));
            }
        }
    });
    PhaseToContrast(map, width, height, geometry, model);
    for (float& v : map) v = std::max(0.0f, 1.0f + v);
    return map;
}

Point SpotCentre(const Config& config, const Snapshot& state) {
    return {config.spotOffsetX + config.spotPixelsPerShift * state.diffShiftX,
            config.spotOffsetY + config.spotPixelsPerShift * state.diffShiftY};
}

std::vector<float> SearchView(const Specimen& specimen, const ImageGeometry& geometry,
                              const SensorSampling& sampling, int width, int height, const Config& config,
                              const Snapshot& state) {
    std::vector<float> map(static_cast<size_t>(width) * height);
    const Point spot = SpotCentre(config, state);
    const double pixelSize = geometry.pixelColAngstrom() * 1e-10;
    const double spread = 2.0 * config.spotSigma * config.spotSigma;
    ForEachBand(height, kBandRows, [&](int, int first, int end) {
        for (int row = first; row < end; ++row) {
            const double dy = sampling.sensorRow(row) - spot.y;
            for (int col = 0; col < width; ++col) {
                const double dx = sampling.sensorCol(col) - spot.x;
                const double beam =
                    config.spotFloor + (1.0 - config.spotFloor) * std::exp(-(dx * dx + dy * dy) / spread);
                map[static_cast<size_t>(row) * width + col] =
                    static_cast<float>(beam) *
                    specimen.transmission(geometry.specimenAt(col, row), pixelSize);
            }
        }
    });
    return map;
}

double BeamFactor(const Config& config, const Snapshot& state) {
    if (!state.beamOnCamera) return 0.0;
    return std::clamp(std::exp(4.0 * (state.intensity - config.initialIntensity)), 0.05, 20.0);
}

}  // namespace vmic
