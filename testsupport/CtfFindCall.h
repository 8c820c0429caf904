#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The twenty arguments of one CTFFIND3 call, with Orvane's defaults (binning 4 of a 7.37 um pixel).
struct CtfFindArguments {
    std::vector<float> image;
    int32_t nx = 0;
    int32_t ny = 0;
    float cs = 2.12f;
    float kiloVolts = 200.0f;
    float amplitudeContrast = 0.07f;
    float magnification = 100000.0f;
    float detectorPixel = 29.48f;  // um
    int32_t box = 128;
    float resolutionLow = 200.0f;
    float resolutionHigh = 10.0f;
    float defocusLow = 10000.0f;
    float defocusHigh = 30000.0f;
    float defocusStep = 500.0f;
    float df1 = 0.0f;
    float df2 = 0.0f;
    float angast = 0.0f;
    float cc = 0.0f;
    int32_t flag = 1;
    std::vector<float> spectrum;  // sized box x box by the call
};

// Loads the library, calls CTFFIND3 once and frees the library again, as a run of the CTF-find server does.
// False when the library cannot be loaded or has no CTFFIND3.
bool CallCtfFind(const std::string& library, CtfFindArguments* arguments);

// The libraries of this folder in the build tree.
std::string CtfFindLibrary();
std::string EchoLibrary();
