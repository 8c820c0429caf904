#pragma once

#include <cstdint>
#include <mutex>

#include "talmera4/core/Function.h"

// A list of ten defoci (um, positive = underfocus): each run sets the next one, cycling through all ten.
class CFDfSeries final : public CFunction {
public:
    explicit CFDfSeries(ModuleContext& context) : CFunction(context, ModuleDfSeries) {}

    bool SaveSetting() override;
    bool LoadSetting() override;
    bool Start() override;
    bool ShowProperties() override;
    bool ApplyProperties() override;
    void Init() override;

    // One step of the series: sets DefocusSeries[Index mod 10] (Index below 0 counts as 0) and advances
    // Index to the following entry.
    void SetNextDefocus();

    void Record(win::RecordFields& r);

    int32_t Index = 0;
    float DefocusSeries[10] = {};
    std::mutex SettingsLock;  // the fields above against a run
};
