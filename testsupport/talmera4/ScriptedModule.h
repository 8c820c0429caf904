// A stand-in module under any ID for tests of the modules that drive others through Start and DoneEvent.
#pragma once

#include <atomic>
#include <functional>

#include "talmera4/core/Function.h"

class ScriptedModule final : public CFunction {
public:
    ScriptedModule(ModuleContext& context, ModuleId id) : CFunction(context, id) {}

    bool SaveSetting() override { return true; }
    bool LoadSetting() override {
        Init();
        return true;
    }
    // Refuses while Refuse is set; otherwise runs Work (when set) on a worker and counts the run.
    bool Start() override {
        if (Refuse) return false;
        return StartWorker([this] {
            const int run = ++Runs;
            if (Work) Work(run);
        });
    }
    bool ShowProperties() override { return CFunction::ShowProperties(); }
    bool ApplyProperties() override { return true; }
    void Init() override { Register(); }

    std::atomic<bool> Refuse{false};
    std::atomic<int> Runs{0};
    std::atomic<int> StopRequests{0};   // RequestStop calls
    std::function<void(int run)> Work;  // set before the first Start

private:
    void OnStopRequested() override { ++StopRequests; }
};
