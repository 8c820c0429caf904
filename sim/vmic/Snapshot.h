#pragma once

#include <cstdint>

namespace vmic {

// What the cameras need of the microscope to form one image: the actual stage (after backlash and drift)
// and the optics as they stand when the exposure starts.
struct Snapshot {
    double stageX = 0.0;  // metres
    double stageY = 0.0;
    double stageZ = 0.0;
    double tiltDeg = 0.0;
    double defocus = 0.0;  // metres, the TEM's sign
    int16_t highTensionKv = 300;
    double intensity = 0.5;
    double diffShiftX = 0.0;
    double diffShiftY = 0.0;
    int32_t lowDoseMode = 0;   // 0 search, 1 and 2 focus, 3 exposure
    bool beamOnCamera = true;  // not blanked, screen lifted, column valves open
};

}  // namespace vmic
