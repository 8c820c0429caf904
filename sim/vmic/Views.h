#pragma once

#include <vector>

#include "sim/vmic/Config.h"
#include "sim/vmic/ImageGeometry.h"
#include "sim/vmic/Optics.h"
#include "sim/vmic/Snapshot.h"
#include "sim/vmic/Specimen.h"

namespace vmic {

// Illumination reaching each output pixel relative to the open beam (before gain and noise).

// High magnification: the weak-phase image of the specimen through the CTF.
std::vector<float> HighMagView(const Specimen& specimen, const ImageGeometry& geometry, int width, int height,
                               const CtfModel& model);

// Low magnification (search): the specimen's transmission, before the beam spot.
std::vector<float> SearchView(const Specimen& specimen, const ImageGeometry& geometry, int width, int height);

// Multiplies the map by the beam spot's brightness, a Gaussian over a floor, at each output pixel.
void ApplyBeamSpot(std::vector<float>& map, const SensorSampling& sampling, int width, int height,
                   const Config& config, const Snapshot& state);

// Centre of the beam spot in unbinned sensor pixels from the sensor centre (columns right, rows down).
Point SpotCentre(const Config& config, const Snapshot& state);

// Brightness of the beam on the camera: 0 when blanked, the screen lowered or the valves closed; otherwise
// a factor that follows the intensity setting.
double BeamFactor(const Config& config, const Snapshot& state);

}  // namespace vmic
