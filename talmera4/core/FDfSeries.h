#pragma once

#include <cstdint>

#include "talmera4/core/Function.h"

// A list of ten defoci (um, positive = underfocus): each run sets the next one, cycling through all ten.
class CFDfSeries final : public CFunction {
public:
    explicit CFDfSeries(ModuleContext& context) : CFunction(context, ModuleDfSeries) {}

    bool Start() override;
    SettingsTable Settings() override;
    PropertyTable Properties() override;

    // One step of the series: sets DefocusSeries[Index mod 10] (Index below 0 counts as 0) and advances
    // Index to the following entry.
    void SetNextDefocus();

    int32_t Index = 0;
    float DefocusSeries[10] = {};
};
