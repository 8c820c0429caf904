#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "platform/win/Event.h"
#include "platform/win/Records.h"
#include "platform/win/Sleep.h"
#include "platform/win/Thread.h"
#include "talmera4/core/ModuleContext.h"
#include "talmera4/core/ModuleIds.h"
#include "talmera4/core/SettingsTable.h"

// Base of the function modules. A module describes its settings record once (Settings) and its
// property list once (Properties); the base loads, saves, shows and applies them from those lists.
// The protected helpers are the pattern the modules share (registration, settings file, worker thread).
//
// Locking rule for settings: every read or write of a module's settings holds the module's
// SettingsLock, briefly: the base's load, save, show and apply take it, and a worker copies the
// settings it needs under it (at the start of its run, or once per cycle where a change must reach a
// running loop) and writes back under it what a run changes (a film number, an index, a matrix). It is
// never held across a wait, a request to an instrument or another module's run. Fields that a running
// loop polls without the lock (a stop request, a matrix another module's thread reads) are atomic.
// A lock rather than a snapshot at the start of each run because some runs change their settings and
// some live loops must see an edit while they run; a snapshot would still need the lock for those.
class CFunction {
public:
    CFunction(ModuleContext& context, ModuleId id);
    // Waits for a worker still running; owners stop and await workers before destroying modules.
    virtual ~CFunction();
    CFunction(const CFunction&) = delete;
    CFunction& operator=(const CFunction&) = delete;

    // Writes the settings record that Settings describes.
    virtual bool SaveSetting();
    // Init, then reads the record as far as the file goes (the rest keep their defaults).
    virtual bool LoadSetting();
    virtual bool Start();
    // The "Basic" group (ID and Name, disabled), then the groups of Properties.
    virtual bool ShowProperties();
    // Reads the groups of Properties back from the grid by position, from group 1 on.
    virtual bool ApplyProperties();
    // Register; modules with buffers of their own make them here as well.
    virtual void Init();

    // The settings record: its fields with their offsets and defaults. Empty for a module without one.
    virtual SettingsTable Settings();
    // The property groups after "Basic", each property with the field it edits.
    virtual PropertyTable Properties();
    // Grid index of the first group of Properties.
    static constexpr int kFirstPropertyGroup = 1;

    int32_t ID = -1;                              // -1 until Init
    char Name[256] = {};                          // empty until Init
    win::Event DoneEvent{win::EventReset::Auto};  // signalled at the end of each run
    std::atomic<uint8_t> StopProcedure{0};        // 1: the running procedure stops after this step
    int32_t DelayMs = 0;                          // wait after this module's procedure step
    std::atomic<uint8_t> IsRunning{0};            // 1 from a successful Start to the end of the run

    // Guards the settings (see the locking rule above).
    mutable std::mutex SettingsLock;

    // Identifier of the last worker thread; 0 before the first run.
    uint32_t ThreadId() const { return worker_.Id(); }
    // True when no worker runs, or it ended within ms milliseconds.
    bool WaitForWorker(uint32_t ms);
    // True when nothing of the module's runs is left: no run on and no thread of one still ending.
    virtual bool Ended() { return !IsRunning && WaitForWorker(0); }
    // True while a run has ended and its worker thread is still ending: it holds no instrument request.
    bool Finishing() { return !IsRunning && !WaitForWorker(0); }
    // The one way to stop a run, for Stop, a command and the program's close: a run in progress ends at
    // its next step, and its sleeps and waits end at once; the request holds until the next Start. Runs
    // that are one short step take no notice.
    void RequestStop();
    // A failure that ends the running procedure after this step: StopProcedure, with the reason the
    // procedure engine logs. TakeStopFailure hands the reason over once (empty when there is none).
    void StopProcedureForFailure(std::string reason);
    std::string TakeStopFailure();
    // The program folder joined with the module's settings file name.
    std::filesystem::path SettingsPath() const;

protected:
    // Settings files are small; a file beyond this is read only this far.
    static constexpr size_t kMaxSettingsBytes = 16 * 1024 * 1024;

    // Init's common steps: ID and Name, the combo entry at index ID, FunctionTable[ID], and the settings'
    // defaults.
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

    bool StopRequested() const { return stopSleep_.Interrupted(); }
    // For a module that starts its runs without StartWorker: a new run takes no notice of earlier stops.
    void ArmStop() { stopSleep_.Rearm(); }
    // What a module adds to a stop request: waking a wait of its own.
    virtual void OnStopRequested() {}
    // A wait between the steps of a run, the only way a run waits on time: false when a stop request cut it
    // short or came before it.
    bool SleepUnlessStopped(uint32_t ms) { return stopSleep_.Sleep(ms); }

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
    win::InterruptibleSleep stopSleep_;  // interrupted by RequestStop, rearmed by each Start
    std::mutex stopFailureLock_;
    std::string stopFailure_;
};
