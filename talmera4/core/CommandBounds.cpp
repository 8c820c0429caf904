/*
 * Checks tilt targets, low-dose modes and exposures against the command bounds.
 */
#include "talmera4/core/CommandBounds.h"

#include <cmath>

bool TiltAllowed(double degrees) {
    // Strict, so exactly 70 degrees either way is refused.
    return std::fabs(degrees) < kTiltLimitDegrees;
}

bool LowDoseModeExists(int32_t mode) {
    return mode >= 0 && mode <= 3;
}

bool ExposureAllowed(int32_t milliseconds) {
    return milliseconds > 0;
}
