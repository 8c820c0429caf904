// What the operator's commands may ask of the microscope and the cameras: the ribbon's commands, the
// procedure steps and the modules they start all check against these, so each bound is kept once.
#pragma once

#include <cstdint>

// A tilt target lies strictly inside this many degrees either way.
inline constexpr double kTiltLimitDegrees = 70.0;

bool TiltAllowed(double degrees);
// The low-dose modes the microscope has: 0 search, 1 and 2 focus, 3 exposure.
bool LowDoseModeExists(int32_t mode);
// An exposure a camera can take: at least one millisecond.
bool ExposureAllowed(int32_t milliseconds);
