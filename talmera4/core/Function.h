#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/win/Event.h"
#include "platform/win/Records.h"
#include "platform/win/Thread.h"
#include "talmera4/core/ModuleContext.h"
#include "talmera4/core/ModuleIds.h"

// Base of the function modules. Each module overrides the six operations; the protected helpers
// are the pattern they share (registration, settings file, worker thread, property pane).
class CFunction {
public:
    CFunction(ModuleContext& context, ModuleId id);
    // Waits for a worker still running; owners stop and await workers before destroying modules.
    virtual ~CFunction();
    CFunction(const CFunction&) = delete;
    CFunction& operator=(const CFunction&) = delete;

    virtual bool SaveSetting();
    virtual bool LoadSetting();
    virtual bool Start();
    virtual bool ShowProperties();
    virtual bool ApplyProperties();
    virtual void Init();

    int32_t ID = -1;                              // -1 until Init
    char Name[256] = {};                          // empty until Init
    win::Event DoneEvent{win::EventReset::Auto};  // signalled at the end of each run
    std::atomic<uint8_t> StopProcedure{0};        // 1: the running procedure stops after this step
    int32_t DelayMs = 0;                          // wait after this module's procedure step
    std::atomic<uint8_t> IsRunning{0};            // 1 from a successful Start to the end of the run

    // Identifier of the last worker thread; 0 before the first run.
    uint32_t ThreadId() const { return worker_.Id(); }
    // True when no worker runs, or it ended within ms milliseconds.
    bool WaitForWorker(uint32_t ms);
    // The program folder joined with the module's settings file name.
    std::filesystem::path SettingsPath() const;

protected:
    // Init's common steps: ID and Name, the combo entry at index ID, FunctionTable[ID].
    void Register();

    // The settings file read with the record the module describes: whole fields as far as the
    // file goes, the rest keep their values. Logs the loaded or the not-found line.
    bool LoadSettingsFile(const std::function<void(win::RecordFields&)>& record);
    // Writes the record to a temporary file and renames it; creates the "setting" folder.
    bool SaveSettingsFile(const std::function<void(win::RecordFields&)>& record) const;

    // Start's pattern: refuses while a run is on, else resets DoneEvent, sets IsRunning and runs
    // work on a new thread, which then clears IsRunning and signals DoneEvent. False when refused
    // or when no thread could be made (IsRunning is then clear again).
    bool StartWorker(std::function<void()> work);

    // After a run changed the module's settings: shows the properties again through the
    // user-interface thread, when the pane still shows this module.
    void ShowChangedSettings();

    ModuleContext& Context;

private:
    void EndRun();

    const ModuleId moduleId_;
    std::mutex runMutex_;
    bool workerActive_ = false;  // from StartWorker to EndRun, whoever clears IsRunning
    win::Thread worker_;
};
