// Any 56-byte record a client sends leaves the microscope in a state the cameras can render: finite values
// within the stage limits and a low-dose mode of 0 to 3.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "sim/vmic/Microscope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vmic::Microscope microscope;
    for (; size >= kTemMessageSize; data += kTemMessageSize, size -= kTemMessageSize) {
        microscope.handle(DecodeTemMessage(data));
    }
    const vmic::Snapshot state = microscope.snapshot();
    const vmic::Config& config = microscope.config();
    for (double v : {state.stageX, state.stageY, state.stageZ, state.tiltDeg, state.defocus, state.intensity,
                     state.diffShiftX, state.diffShiftY}) {
        if (!std::isfinite(v)) std::abort();
    }
    if (std::abs(state.stageX) > config.stageXYLimit || std::abs(state.stageY) > config.stageXYLimit ||
        std::abs(state.stageZ) > config.stageZLimit || std::abs(state.tiltDeg) > config.tiltLimitDeg ||
        state.lowDoseMode < 0 || state.lowDoseMode > 3) {
        std::abort();
    }
    return 0;
}
