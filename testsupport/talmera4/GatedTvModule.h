// Stands in for the TV camera module, whose running flag is the sign that the live view is on: its run
// lasts until the gate opens. Header only.
#pragma once

#include "talmera4/core/Function.h"

class GatedTvModule final : public CFunction {
public:
    explicit GatedTvModule(ModuleContext& context) : CFunction(context, ModuleTVCam) {}
    bool Start() override {
        return StartWorker([this] { Gate.Wait(); });
    }
    win::Event Gate{win::EventReset::Manual};
};
