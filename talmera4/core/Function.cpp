/*
 * Implements the module base: construction registers the module in Context.Modules, and
 * destruction joins the worker and clears that slot. Load, save, show and apply each build their
 * table first and then use it on the fields under SettingsLock. StartWorker and EndRun change
 * IsRunning, workerActive_ and DoneEvent together under runMutex_, and RequestStop interrupts the
 * stop sleep that each StartWorker rearms.
 */
#include "talmera4/core/Function.h"

#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "platform/win/ProgramFolder.h"

CFunction::CFunction(ModuleContext& context, ModuleId id) : Context(context), moduleId_(id) {
    Context.Modules[id] = this;
}

CFunction::~CFunction() {
    worker_.Join();
    // The slot is cleared only while it still points here, so a module that took the same id later
    // keeps it.
    if (Context.Modules[moduleId_] == this) Context.Modules[moduleId_] = nullptr;
}

bool CFunction::SaveSetting() {
    // Settings() runs before the lock; only the table's use of the fields holds it.
    const SettingsTable table = Settings();
    std::lock_guard lock(SettingsLock);
    return SaveSettingsFile([&](win::RecordFields& r) { table.Record(r); });
}
bool CFunction::LoadSetting() {
    // Init resets the fields to their defaults first, so fields beyond the end of the file get
    // defaults rather than earlier values.
    Init();
    const SettingsTable table = Settings();
    std::lock_guard lock(SettingsLock);
    return LoadSettingsFile([&](win::RecordFields& r) { table.Record(r); });
}
bool CFunction::Start() {
    return false;
}
void CFunction::Init() {
    Register();
}

SettingsTable CFunction::Settings() {
    return {};
}
PropertyTable CFunction::Properties() {
    return {};
}

bool CFunction::ShowProperties() {
    Context.FunctionCombo.SetCurSel(ID);
    Context.PropertyGrid.RemoveAll();
    Context.CurrentFunction = this;
    Context.PropertyGrid.AddGroup(
        ui::PropertyGroup::Plain("Basic")
            .Add(ui::Property::Int("ID", ID, "ID of the selected function").Disabled())
            .Add(ui::Property::Text("Name", Name, "Name of the selected function").Disabled()));
    // The groups are copied under the lock so they show one consistent set of values, then added
    // to the grid without it.
    const PropertyTable table = Properties();
    std::vector<ui::PropertyGroup> groups;
    {
        std::lock_guard lock(SettingsLock);
        groups = table.Groups();
    }
    for (auto& group : groups) Context.PropertyGrid.AddGroup(std::move(group));
    return true;
}

bool CFunction::ApplyProperties() {
    const PropertyTable table = Properties();
    // The grid is read before the lock is taken, so only the store into the fields holds it.
    const auto values = table.Read(Context.PropertyGrid, kFirstPropertyGroup);
    std::lock_guard lock(SettingsLock);
    table.Store(values);
    return true;
}

void CFunction::Register() {
    ID = moduleId_;
    // At most 255 characters are copied, so Name's last byte keeps the terminator from its zero
    // initialisation.
    std::strncpy(Name, kModules[moduleId_].name, sizeof Name - 1);
    Context.FunctionCombo.InsertString(ID, Name);
    Context.FunctionTable[ID] = this;
    const SettingsTable table = Settings();
    std::lock_guard lock(SettingsLock);
    table.SetDefaults();
}

std::filesystem::path CFunction::SettingsPath() const {
    return win::ProgramPath(kModules[moduleId_].settingsFile);
}

bool CFunction::LoadSettingsFile(const std::function<void(win::RecordFields&)>& record) {
    auto path = SettingsPath();
    std::string problem;
    auto bytes = win::ReadFilePrefix(path, kMaxSettingsBytes, &problem);
    // Without bytes the defaults set by Init stay; a reported problem is logged before the
    // not-found line.
    if (!bytes) {
        if (!problem.empty()) Context.Log->LogError(problem.c_str());
        Context.Log->LogErrorF(" \" %s \" setting file \" %s \" isn't found. The default setting is used.",
                               Name, path.c_str());
        return false;
    }
    win::RecordReader reader(*bytes);
    record(reader);
    Context.Log->LogSettingChangeF(" \" %s \" is loaded from %s", Name, path.c_str());
    return true;
}

bool CFunction::SaveSettingsFile(const std::function<void(win::RecordFields&)>& record) const {
    auto path = SettingsPath();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    win::RecordWriter writer;
    record(writer);
    return win::WriteFileReplacing(path, writer.Bytes());
}

bool CFunction::StartWorker(std::function<void()> work) {
    std::lock_guard lock(runMutex_);
    // A worker whose running flag was cleared from outside has not ended yet: refuse until it has,
    // so its end cannot clear the flag of the next run.
    if (IsRunning || workerActive_) return false;
    // DoneEvent is reset and the stop sleep rearmed before IsRunning is set, so a waiter sees only
    // this run's end and an earlier stop request does not cut the new run short.
    DoneEvent.Reset();
    stopSleep_.Rearm();
    IsRunning = 1;
    workerActive_ = true;
    bool started = worker_.Start([this, work = std::move(work)] {
        // Standard exceptions are caught and logged so that EndRun still clears the flags and
        // signals DoneEvent.
        try {
            work();
        } catch (const std::exception& failure) {
            Context.Log->LogErrorF(" \" %s \" stopped: %s", Name, failure.what());
        }
        EndRun();
    });
    // No thread: the flags are cleared again and DoneEvent stays reset.
    if (!started) {
        IsRunning = 0;
        workerActive_ = false;
    }
    return started;
}

void CFunction::EndRun() {
    // Under the lock that Start takes, so a Start in between cannot have its waiter released
    // by this run's signal.
    std::lock_guard lock(runMutex_);
    IsRunning = 0;
    workerActive_ = false;
    DoneEvent.Set();
}

void CFunction::RequestStop() {
    // Wakes sleeps in SleepUnlessStopped first, then the module's own waits through
    // OnStopRequested.
    stopSleep_.Interrupt();
    OnStopRequested();
}

void CFunction::StopProcedureForFailure(std::string reason) {
    {
        std::lock_guard lock(stopFailureLock_);
        stopFailure_ = std::move(reason);
    }
    // The reason is stored before the flag is set, so a reader that sees StopProcedure then finds
    // the reason.
    StopProcedure = 1;
}

std::string CFunction::TakeStopFailure() {
    std::lock_guard lock(stopFailureLock_);
    // The reason is handed out once and left empty for the next failure.
    return std::exchange(stopFailure_, {});
}

bool CFunction::WaitForWorker(uint32_t ms) {
    return worker_.Wait(ms);
}

void CFunction::ShowChangedSettings() {
    // Posted so the check and the re-show run on the user-interface thread, and only while this
    // module is still the one shown.
    Context.Dispatcher.Post([this] {
        if (Context.CurrentFunction == this && Context.FunctionCombo.GetCurSel() == ID) {
            Context.FunctionCombo.NotifySelectionChange();
        }
    });
}
