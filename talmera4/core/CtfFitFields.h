// The CTF-fit settings that the auto-focus, centre-height and tilt-series modules share: the fields with
// their defaults, their place in each module's settings record and their three property groups.
#pragma once

#include <cstdint>

#include "talmera4/core/DefocusScan.h"
#include "talmera4/core/SettingsTable.h"

struct CtfFitFields {
    float PixelSize = 1.0f;   // A per unbinned pixel of the images the module measures
    float Cs = 2.12f;         // mm
    float Wgh = 0.14f;        // weight of the cosine (amplitude) component
    float DefocusLow = 0.0f;  // A
    float DefocusHigh = 15000.0f;
    float DefocusStep = 1000.0f;
    float ResolutionLow = 30.0f;  // A
    float ResolutionHigh = 6.0f;
    // The eight fields in their stored order, the first at offset first, with their defaults.
    void AddFitFields(SettingsTable& table, size_t first);
    // Groups "CTF parameters", "Defocs(A)" and "Resolution(A)".
    void AddFitProperties(PropertyTable& table, const char* pixelSizeDescription);
    // Expects the module's SettingsLock to be held. The scan settings for transforms of imageSize pixels of
    // pixelSize A at kV, whose radial profile lost the background of RadialAverage with backgroundReach.
    DefocusFitSettings FitSettings(float kV, float pixelSize, int32_t imageSize,
                                   int32_t backgroundReach) const;
};
