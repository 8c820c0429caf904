#pragma once

#include "talmera4/core/Function.h"

// Takes up the stage backlash at the current position: a small square in X and Y and back, so that both
// axes reach the start from the positive side. No settings: its settings file is empty.
class CFBacklash final : public CFunction {
public:
    static constexpr double kStepMetres = 1.0e-7;

    explicit CFBacklash(ModuleContext& context) : CFunction(context, ModuleBacklash) {}

    bool Start() override;

    // The four moves; none, with an Error line, when the position cannot be read.
    void BacklashThread();
};
