#pragma once

#include <cstdint>

#include "talmera4/core/Log.h"

// The optics, the fitted band and the scan range of one defocus measurement.
struct DefocusFitSettings {
    float kV = 300.0f;
    float csMillimetres = 2.12f;
    float amplitudeWeight = 0.14f;
    float pixelSize = 1.0f;  // A per pixel of the transformed image
    int32_t imageSize = 512;
    float resolutionLow = 30.0f;  // A; the two limits in either order
    float resolutionHigh = 6.0f;
    float defocusLow = 0.0f;  // A; the two ends in either order
    float defocusHigh = 15000.0f;
    float defocusStep = 1000.0f;
    // Reach of the radial average's background window that made the profile (RadialAverage); the model
    // is filtered alike. Negative: the profile carries no background removal.
    int32_t backgroundReach = -1;
};

struct DefocusScanResult {
    bool valid = false;         // false: the scan was refused or no start point gave a fit
    float defocus = 0.0f;       // A, with its sign, of the best fit
    float correlation = -1.0f;  // its correlation coefficient
};

// More start points than this are not scanned: the range is cut at this count.
inline constexpr int32_t kMaxDefocusStartPoints = 1000;

// Fits the CTF model to a radial profile (imageSize / 2 + 1 values) from start defoci low, low + step,
// ... up to high, varying only the defocus, and keeps the best correlation (the earliest start among equal
// ones). A step that is not a positive number is refused with an Error line.
DefocusScanResult ScanDefocus(float* profile, const DefocusFitSettings& settings, ILog& log);

// The power spectrum of a forward transform in the padded layout (n rows of n/2 + 1 complex values),
// written compactly from the start of the same buffer as (re^2 + im^2) / (n (n/2 + 1)), zero frequency 0.
void TransformToPower(double* transform, int32_t n);
