#pragma once

#include <optional>
#include <string>

namespace dmhost {

// What the host is told to get wrong, for the tests of the plug-in's failure paths.
struct Faults {
    bool acquireError = false;                // acquisitions raise a host error
    bool noGainReference = false;             // the camera has no gain reference
    bool hardwareCorrectionsRefused = false;  // CM_SetHardwareCorrections raises a host error
    std::optional<int> stackShort;            // a stack delivers only this many frames
    std::optional<int> frameError;            // CM_GetNextFrame raises a host error on this frame (from 0)
    bool viewStall = false;                   // an image source never has a new frame
    bool noDoseFractionClass = false;         // no script class "k2_dosefracacquisition"
    bool scriptError = false;                 // every script raises a host error
    int defects = 0;                          // defect pixels the camera reports
    bool shortImages = false;                 // images, frames and gain references come one row short
    bool noVersion = false;                   // the host offers no version
    bool doseFracHold = false;                // asynchronous movie frames wait for "release-frames"

    // Applies one switch ("acquire-error", "stack-short=3", ...); false for an unknown or bad one.
    bool apply(const std::string& text);
};

}  // namespace dmhost
