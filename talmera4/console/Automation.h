#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Ribbon.h"
#include "platform/win/Event.h"
#include "platform/win/Sleep.h"
#include "protocol/TemMessage.h"
#include "talmera4/console/Procedure.h"
#include "talmera4/console/ProcedurePane.h"
#include "talmera4/core/ModuleContext.h"

// The automation procedures of the main frame: the procedures of "\setting\Procedure.ini", the procedure
// pane that shows them, the ribbon's Go, Pause/Resume and Stop, and the procedure thread that runs one of
// them, pass after pass, on the step list of the microscope's low-dose mode. At most one procedure thread
// lives at a time, and the procedures are reloaded only while none lives, so a thread's procedure outlives
// it.
class CAutomation {
public:
    // A pass lasts at least this long: one whose steps all did nothing (none enabled, or every module busy)
    // or finished at once waits out the rest before it asks for the low-dose mode again, so that a procedure
    // of instant steps sends the microscope only a few commands a second.
    static constexpr uint32_t kIdlePassMs = 250;
    // A step that waits for its module looks this often whether the procedure was stopped.
    static constexpr uint32_t kWaitSliceMs = 50;

    explicit CAutomation(ModuleContext& context);
    // Stops and joins a procedure thread still running.
    ~CAutomation();
    CAutomation(const CAutomation&) = delete;
    CAutomation& operator=(const CAutomation&) = delete;

    // The procedure pane's creation and the commands of the ribbon's "Automation" panel; the ribbon outlives
    // this object, whose destructor takes the commands back.
    void Create(ui::Ribbon& ribbon);
    // Replaces ProcedureList by the file's procedures and refills the pane; refused (false) while a
    // procedure thread lives.
    bool LoadProcedures();
    // Writes ProcedureList back when a step's check box changed it, keeping the previous file as
    // "Procedure.ini.bak"; an empty list leaves the file alone.
    void SaveProcedures();
    // The frame's close: every procedure is stopped, a pause released and sleeps cut short; a procedure that
    // has taken an exposure in this pass still runs its steps that correct, show and save that image. Go
    // starts nothing afterwards.
    void BeginClose();
    // BeginClose, and the thread joined.
    void OnClose();
    // Called (on the procedure thread) when a failure stopped a procedure.
    std::function<void()> OnFailure;

    void OnGo();
    void OnPauseResume();
    void OnStop();

    // The first procedure whose thread has not ended yet, also one that was told to stop; on the
    // user-interface thread.
    ProcedureDefinition* FirstAlive();
    // The procedure thread is paused after a step and waits for Resume (or Stop).
    bool AwaitsResume() const { return ProcedurePaused && awaitingResume_; }

    std::deque<ProcedureDefinition> ProcedureList;
    win::Event PauseEvent{win::EventReset::Manual, true};  // reset while paused
    std::atomic<uint8_t> ProcedurePaused{0};
    CProcedurePane Pane;

private:
    void ProcedureThread(ProcedureDefinition* procedure);
    // Each step returns false when it did nothing: the module refused to start, or the special step had
    // nothing to do.
    // A module's stop request ends the procedure; failure takes the failure it reports.
    bool RunModuleStep(ProcedureDefinition& procedure, const ProcedureStep& step,
                       std::optional<std::string>& failure);
    bool RunSpecialStep(ProcedureDefinition& procedure, const ProcedureStep& step, int list, size_t index,
                        TemMessage& message);
    // The wait on PauseEvent after a step.
    void AwaitResume();
    // Takes the stop request of the module (StopProcedure): nothing when there was none, else the failure
    // it reports (empty for the end of its work).
    static std::optional<std::string> TakeStopRequest(CFunction* module);
    // Ends the procedure for a failure: the Error line with the reason, and OnFailure.
    void StopForFailure(ProcedureDefinition& procedure, const std::string& reason);
    ProcedureDefinition* FirstRunning();
    void SetPauseLabel(const char* label);

    ModuleContext& context_;
    ui::Ribbon* ribbon_ = nullptr;
    win::InterruptibleSleep stopSleep_;  // cut short by Stop and close
    std::atomic<bool> closing_{false};
    std::atomic<bool> closedWhilePaused_{false};
    std::atomic<bool> awaitingResume_{false};
    // Work posted to the user-interface thread runs only while this object lives.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
