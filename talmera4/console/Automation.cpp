/*
 * Loads and saves the automation procedures and runs one of them on a procedure thread started
 * from the ribbon's Go. The user-interface side and the thread share only each procedure's running
 * flag, PauseEvent, ProcedurePaused, closing_ and the interruptible sleep; Pause/Resume, Stop and
 * the frame's close act on the thread only through these. LoadProcedures clears ProcedureList only
 * when FirstAlive finds no live thread, so a running thread's ProcedureDefinition stays in place.
 * Create binds the ribbon commands to this object, and the destructor stops and joins the thread
 * before it unbinds them.
 */
#include "talmera4/console/Automation.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/win/ProgramFolder.h"
#include "platform/win/Records.h"
#include "talmera4/console/ProcedureFile.h"
#include "talmera4/console/RibbonLayout.h"
#include "talmera4/core/Function.h"

namespace {

constexpr const char* kProcedureFile = "\\setting\\Procedure.ini";
// Far beyond any procedure file a person writes; a larger file is not read.
constexpr size_t kMaxProcedureFileBytes = 16 * 1024 * 1024;

}  // namespace

CAutomation::CAutomation(ModuleContext& context) : Pane(*this), context_(context) {}

// OnClose joins the thread first; alive_ then turns posted work into no-ops, and the null handlers
// keep the ribbon, which outlives this object, from calling into it.
CAutomation::~CAutomation() {
    OnClose();
    *alive_ = false;
    if (ribbon_) {
        for (int id : {ID_RIBFUNC_AUTORUN, ID_RIBFUNC_AUTORUNPAUSE, ID_RIBFUNC_AUTORUNSTOP})
            ribbon_->OnCommand(id, nullptr);
    }
}

void CAutomation::Create(ui::Ribbon& ribbon) {
    ribbon_ = &ribbon;
    Pane.Create();
    ribbon.OnCommand(ID_RIBFUNC_AUTORUN, [this] { OnGo(); });
    ribbon.OnCommand(ID_RIBFUNC_AUTORUNPAUSE, [this] { OnPauseResume(); });
    ribbon.OnCommand(ID_RIBFUNC_AUTORUNSTOP, [this] { OnStop(); });
}

// Returns false only while a thread lives; an unreadable or oversized file still returns true and
// leaves the list empty, because it was cleared before the read.
bool CAutomation::LoadProcedures() {
    if (const ProcedureDefinition* busy = FirstAlive()) {
        context_.Log->LogErrorF("\"%s\" is still running. Failed to reload procedures.", busy->name.c_str());
        return false;
    }
    ProcedureList.clear();
    ProcedurePaused = 0;
    Pane.EnabledChanged = false;
    const auto path = win::ProgramPath(kProcedureFile);
    std::string problem;
    // Cleared so that a value left over from an earlier call is not reported as this read's
    // reason.
    errno = 0;
    // One byte over the limit tells an oversized file from one of exactly 16 MiB: a file of 16 MiB
    // + 10 bytes comes back as 16 MiB + 1 bytes and is refused.
    const auto bytes = win::ReadFilePrefix(path, kMaxProcedureFileBytes + 1, &problem);
    if (!bytes || bytes->size() > kMaxProcedureFileBytes) {
        // The reason is chosen in this order: too large, the reader's own message, errno, and a
        // generic text.
        const std::string reason = bytes              ? "it is larger than 16 MiB"
                                   : !problem.empty() ? problem
                                   : errno != 0       ? std::strerror(errno)
                                                      : "it could not be read";
        context_.Log->LogErrorF("Failed to load procedure file: %s (%s)", path.c_str(), reason.c_str());
        return true;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    ReadProcedures(text, context_.FunctionTable, *context_.Log, ProcedureList);
    context_.Log->LogSettingChangeF("Procedure is loaded from \"%s\" , %d procedure defination(s) is loaded.",
                                    path.c_str(), static_cast<int>(ProcedureList.size()));
    Pane.FillProcedureList();
    return true;
}

void CAutomation::SaveProcedures() {
    if (ProcedureList.empty() || !Pane.EnabledChanged) return;
    const auto path = win::ProgramPath(kProcedureFile);
    auto backup = path;
    backup += ".bak";
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // The old file is copied to .bak before the new text is written; if the copy fails, nothing is
    // written and the old file stays intact.
    if (std::filesystem::exists(path, error)) {
        const auto previous = win::ReadFilePrefix(path, kMaxProcedureFileBytes + 1);
        if (!previous || previous->size() > kMaxProcedureFileBytes ||
            !win::WriteFileReplacing(backup, *previous)) {
            context_.Log->LogErrorF("Failed to open procedure file: %s", backup.c_str());
            return;
        }
    }
    const std::string text = WriteProcedures(ProcedureList);
    if (!win::WriteFileReplacing(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()})) {
        context_.Log->LogErrorF("Failed to open procedure file: %s", path.c_str());
        return;
    }
    // Cleared only after a successful write, so a failed save is tried again on the next call.
    Pane.EnabledChanged = false;
}

void CAutomation::BeginClose() {
    // After Pause the procedure waits once its step has ended, so a close then runs no further step, also
    // when its thread has not reached the pause yet. The close's first call decides.
    if (!closing_) closedWhilePaused_ = ProcedurePaused != 0;
    closing_ = true;
    // Clearing running, setting PauseEvent and interrupting the sleep wake a thread that waits or
    // sleeps, so that it sees the stop; closing_ makes later Go calls do nothing.
    for (auto& procedure : ProcedureList) procedure.running = 0;
    ProcedurePaused = 0;
    PauseEvent.Set();
    stopSleep_.Interrupt();
}

void CAutomation::OnClose() {
    BeginClose();
    // Join only after BeginClose: a thread blocked on PauseEvent or in the sleep would otherwise
    // never end.
    for (auto& procedure : ProcedureList) procedure.thread.Join();
}

ProcedureDefinition* CAutomation::FirstRunning() {
    for (auto& procedure : ProcedureList) {
        if (procedure.running) return &procedure;
    }
    return nullptr;
}

ProcedureDefinition* CAutomation::FirstAlive() {
    for (auto& procedure : ProcedureList) {
        // Wait(0) polls without blocking; a stopped procedure has running 0 but its thread may
        // still be finishing, so both are checked.
        if (procedure.running || !procedure.thread.Wait(0)) return &procedure;
    }
    return nullptr;
}

void CAutomation::SetPauseLabel(const char* label) {
    if (ribbon_) ribbon_->SetLabel(ID_RIBFUNC_AUTORUNPAUSE, label);
}

void CAutomation::OnGo() {
    const int selection = Pane.Combo.GetCurSel();
    if (const ProcedureDefinition* busy = FirstAlive()) {
        context_.Log->LogErrorF("\"%s\" is still running. Failed to start a new thread.", busy->name.c_str());
        return;
    }
    // After the close has begun, Go does nothing; a selection out of range, such as -1 when
    // nothing is chosen, is ignored.
    if (closing_ || selection < 0 || static_cast<size_t>(selection) >= ProcedureList.size()) return;
    ProcedureDefinition& procedure = ProcedureList[selection];
    context_.Log->LogResultF("Start the automation procedure: %s", procedure.name.c_str());
    // A pause left from an earlier run is released and the sleep that Stop or close interrupted is
    // rearmed; running is set before Start, so the thread counts as running from its first check.
    PauseEvent.Set();
    ProcedurePaused = 0;
    SetPauseLabel("Pause");
    stopSleep_.Rearm();
    procedure.running = 1;
    if (!procedure.thread.Start([this, &procedure] { ProcedureThread(&procedure); })) {
        // Reset so that Pause and Stop find no running procedure for a thread that never started.
        procedure.running = 0;
        context_.Log->LogErrorF("\"%s\" could not get a thread.", procedure.name.c_str());
    }
}

void CAutomation::OnPauseResume() {
    ProcedureDefinition* procedure = FirstRunning();
    if (!procedure) {
        context_.Log->LogError("No procedure thread is running.");
        return;
    }
    if (ProcedurePaused) {
        PauseEvent.Set();
        ProcedurePaused = 0;
        SetPauseLabel("Pause");
        context_.Log->LogResultF("\"%s\" is resumed.", procedure->name.c_str());
    } else {
        // Reset makes the thread wait on PauseEvent after its current step; the label flips so
        // that one command serves both Pause and Resume.
        PauseEvent.Reset();
        ProcedurePaused = 1;
        SetPauseLabel("Resume");
        context_.Log->LogResultF("\"%s\" is paused.", procedure->name.c_str());
    }
}

void CAutomation::OnStop() {
    ProcedureDefinition* procedure = FirstRunning();
    if (!procedure) {
        context_.Log->LogError("No procedure thread is running.");
        return;
    }
    // Besides clearing running, Stop releases a pause and cuts the sleep short, so a paused or
    // sleeping thread wakes and ends.
    procedure->running = 0;
    PauseEvent.Set();
    ProcedurePaused = 0;
    SetPauseLabel("Pause");
    stopSleep_.Interrupt();
    // A long module run (a tilt series, a continuous shot) ends with the procedure. The live view is the
    // operator's, not work of the procedure: it stays on.
    for (int id = 0; id < kModuleCount; ++id) {
        if (context_.Modules[id] != nullptr && id != ModuleTVCam) context_.Modules[id]->RequestStop();
    }
    context_.Log->LogResultF("\"%s\" is stopped.", procedure->name.c_str());
}
