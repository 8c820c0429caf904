#pragma once

#include <atomic>
#include <cstdint>

#include "talmera4/core/Function.h"

// Module 14, "Continuous Shot": one exposure at each good hole of the hole search's list, each acquired,
// corrected, displayed and saved through the other modules (and, when set, followed by the centre-height
// module), with a move to the next hole and a settling wait in between. Stopped from the property grid, by
// Stop or by the program's close, each of which also cuts the wait short.
class CFContShot final : public CFunction {
public:
    explicit CFContShot(ModuleContext& context) : CFunction(context, ModuleContShot) {}

    bool Start() override;
    SettingsTable Settings() override;
    PropertyTable Properties() override;
    // Setting IsStopIt requests the stop at once.
    bool ApplyProperties() override;

    void ContinuousShot();

    std::atomic<uint8_t> CenterZ{1};
    std::atomic<int32_t> SleepMs{10000};
    std::atomic<uint8_t> IsStopIt{0};  // not stored

private:
    // Runs the modules of one exposure; false when one refused to start.
    bool Exposure();
    // Clears IsStopIt and shows the grid again when it was set.
    void ClearStop();
};
