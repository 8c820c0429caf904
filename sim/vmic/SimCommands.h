#pragma once

#include <cstdint>

namespace vmic {

// Requests of the TEM protocol that only the simulators use, for a camera stand-in to read what it needs to
// form an image; the system never sends them.
enum SimCommand : int32_t {
    SIM_GET_ACTUAL_STAGE_XY = 101,       // value1 X, value2 Y (m), after backlash and drift
    SIM_GET_ACTUAL_STAGE_Z_ALPHA = 102,  // value1 Z (m), value2 tilt (deg)
    SIM_GET_OPTICS = 103,  // value1 defocus (m), value2 intensity, shortValue HT (kV), mode low-dose mode,
                           // flag 1 when the beam reaches the camera
    SIM_GET_DIFF_BEAM_SHIFT = 104,  // value1 X, value2 Y
};

inline bool IsSimCommand(int32_t command) {
    return command >= SIM_GET_ACTUAL_STAGE_XY && command <= SIM_GET_DIFF_BEAM_SHIFT;
}

// temsim's own port for these requests, so that a camera stand-in never waits behind the system's clients.
inline constexpr uint16_t kTemStatePort = 6005;

}  // namespace vmic
