#pragma once

#include <cstdint>
#include <vector>

#include "sim/vmic/ImageGeometry.h"

namespace vmic {

// How a camera turns the mean illumination into counts.
struct Exposure {
    double countsPerPixel = 0.0;  // mean counts of one output pixel at illumination 1
    double darkPerPixel = 0.0;    // mean dark level of one output pixel
    double gainVariation = 0.0;   // spread of the fixed per-pixel gain
    uint64_t seed = 0;            // the noise of this frame
    SensorSampling sampling;      // fixes gain and dark to the sensor pixels
    bool gainCorrected = false;   // the gain divided out, as a camera server's live view delivers frames
};

// Replaces each illumination factor (>= 0) of the width x height map by its counts:
// Poisson(countsPerPixel x factor x gain) + dark, with gain and dark fixed patterns of the sensor.
void Expose(std::vector<float>& map, int width, int height, const Exposure& exposure);

// The gain and dark level of every output pixel of a sensor read with one sampling.
struct SensorPattern {
    std::vector<float> gain;
    std::vector<float> dark;
};
SensorPattern PatternOf(int width, int height, const Exposure& exposure);

// Expose for frames that follow each other many times a second: gain and dark come from the sampling's
// pattern, and the shot noise of bright pixels takes a cheaper, nearly Gaussian deviate.
void ExposeLive(std::vector<float>& map, int width, int height, const Exposure& exposure,
                const SensorPattern& pattern);

}  // namespace vmic
