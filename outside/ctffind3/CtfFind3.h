#pragma once

#include <cstdint>

extern "C" {

// The CTF library's entry point. Every argument is passed by reference, in this order; arguments 15 to 18
// and the box x box spectrum are written, nothing else is touched. image is nx x ny floats, x fastest.
void CTFFIND3(const float* image, const int32_t* nx, const int32_t* ny, const float* csMillimetres,
              const float* kiloVolts, const float* amplitudeContrast, const float* magnification,
              const float* detectorPixelMicrometres, const int32_t* box, const float* resolutionLow,
              const float* resolutionHigh, const float* defocusLow, const float* defocusHigh,
              const float* defocusStep, float* df1, float* df2, float* angast, float* cc, const int32_t* flag,
              float* spectrum);
}

using CtfFind3Entry = decltype(&CTFFIND3);
