#pragma once

#include <cstdint>
#include <vector>

#include "sim/vmic/Optics.h"

// Measurements the acquisition modules make on images, done independently here to check the simulator.
namespace vmic::testing {

struct Shift {
    int x = 0;  // columns to the right
    int y = 0;  // rows downwards
};

// Integer shift that takes image a onto image b (b(p + shift) ~ a(p)), by cyclic FFT cross-correlation of
// the mean-free images.
Shift MeasureShift(const std::vector<float>& a, const std::vector<float>& b, int side);

// Position (column, row) of the maximum of the cyclic correlation of the image with a disc of the radius
// centred on the frame, as the hole and beam centring do.
Shift DiscPeak(const std::vector<float>& image, int side, double radius);

// Rotationally averaged power spectrum of a square image (side/2 + 1 rings), each ring minus the mean of
// rings l - 6 to l + reach; a negative reach keeps the plain averages.
std::vector<double> RadialProfile(const std::vector<float>& image, int side, int reach);

// Defocus (A) whose model E^2 (ctf^2 - 0.5) correlates best with the profile over rings [first, end),
// scanned in steps.
double BestFitDefocus(const std::vector<double>& profile, int side, double pixelAngstrom,
                      const CtfModel& model, int first, int end, double low, double high, double step);

template <typename T>
std::vector<float> ToFloat(const std::vector<T>& values) {
    return std::vector<float>(values.begin(), values.end());
}

}  // namespace vmic::testing
