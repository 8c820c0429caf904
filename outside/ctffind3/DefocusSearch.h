#pragma once

#include <vector>

#include "outside/ctffind3/SpectrumFit.h"

// Where the refinement starts: the best maxima of the correlation over a grid of mean defoci from low to
// high (either order) without astigmatism, each with the best astigmatism of a grid around it. The grid's
// spacing is the step, or the fit's quarter period where that is finer, and the grid holds both ends and
// at most kMaxGridPoints points. Best first; empty when the spectrum gives no correlation.
std::vector<Defocus> StartPoints(const SpectrumFit& fit, float low, float high, float step);

inline constexpr int kMaxGridPoints = 1000;
