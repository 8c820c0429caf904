// The CTF-fit settings that the auto-focus, centre-height and tilt-series modules share: the fields with
// their defaults, their place in each module's settings record and their three property groups.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/ui/PropertyGrid.h"
#include "platform/win/Records.h"
#include "talmera4/core/DefocusScan.h"

struct CtfFitFields {
    float PixelSize = 1.0f;   // A per unbinned pixel of the images the module measures
    float Cs = 2.12f;         // mm
    float Wgh = 0.14f;        // weight of the cosine (amplitude) component
    float DefocusLow = 0.0f;  // A
    float DefocusHigh = 15000.0f;
    float DefocusStep = 1000.0f;
    float ResolutionLow = 30.0f;  // A
    float ResolutionHigh = 6.0f;
    std::mutex SettingsLock;  // the module's settings against a measurement reading them

    // The calls below expect SettingsLock to be held.
    void SetFitDefaults();
    // The eight fields in their stored order.
    void RecordFitFields(win::RecordFields& r);
    // Groups "CTF parameters", "Defocs(A)" and "Resolution(A)".
    void AddFitProperties(ui::PropertyGrid& grid, const char* pixelSizeDescription) const;
    // Reads those three groups back, the first of them at group index firstGroup.
    void ApplyFitProperties(const ui::PropertyGrid& grid, int firstGroup);
    // The scan settings for transforms of imageSize pixels of pixelSize A at kV, whose radial profile lost
    // the background of RadialAverage with backgroundReach.
    DefocusFitSettings FitSettings(float kV, float pixelSize, int32_t imageSize,
                                   int32_t backgroundReach) const;
};
