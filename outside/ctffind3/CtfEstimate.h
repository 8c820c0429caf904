#pragma once

#include <cstdint>

// One CTF estimate on an image, its numbers already checked.
struct CtfFindRequest {
    const float* image;  // nx x ny, x fastest
    int32_t nx;
    int32_t ny;
    float csMillimetres;
    float kiloVolts;
    float amplitudeContrast;
    float pixelSize;       // A per image pixel
    int32_t box;           // 8 <= box <= nx, ny
    float resolutionLow;   // A
    float resolutionHigh;  // A
    float defocusLow;      // A
    float defocusHigh;     // A
    float defocusStep;     // A, > 0
};

struct CtfFindResult {
    float df1 = 0.0f;
    float df2 = 0.0f;
    float angast = 0.0f;
    float cc = 0.0f;
};

// Average tile spectrum, a search over the defocus range for start points, the refinement of the mean
// defocus and the astigmatism from each, and refinements of the best on the whole band, each with the data's
// envelope fitted at the defocus before it. Writes box x box floats of centred log power to spectrum. False
// (and a zero result) when no fit is found.
bool EstimateCtf(const CtfFindRequest& request, CtfFindResult* result, float* spectrum);
