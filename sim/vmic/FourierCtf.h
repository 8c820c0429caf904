#pragma once

#include <vector>

#include "sim/vmic/ImageGeometry.h"
#include "sim/vmic/Optics.h"

namespace vmic {

// Turns a phase map (width x height, row by row, radians) in place into the image contrast of a weak-phase
// object, 2 F^-1[ctf(g) E(g) F[phase]], with the true defocus of every pixel as the geometry gives it. A
// defocus that varies across the image (tilt) is rendered at a few defoci and blended pixel by pixel.
void PhaseToContrast(std::vector<float>& map, int width, int height, const ImageGeometry& geometry,
                     const CtfModel& model);

}  // namespace vmic
