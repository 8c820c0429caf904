#include "talmera4/console/MainFrame.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/win/Sleep.h"
#include "talmera4/console/MoveThread.h"
#include "talmera4/console/RibbonLayout.h"
#include "talmera4/console/StatusBarLayout.h"
#include "talmera4/console/Talmera4App.h"

namespace {
// How often a wait looks again, running the user-interface thread's work and, windowed, the redrawing of the
// window in between.
constexpr uint32_t kServeSliceMs = 5;
}  // namespace

CMainFrame::CMainFrame(CTalmera4App& app, bool echoLog, InstrumentPorts ports)
    : App(app), Output(echoLog), PropertyPane(Context), View(Context) {
    Context.Log = &Output;
    Context.Tem = &Tem;
    Context.Camera = &Camera;
    Tem.CommandPort = ports.temCommand;
    Tem.QueryPort = ports.temQuery;
    Camera.EmPort = ports.em;
    Camera.TvPort = ports.tv;
    Automation.OnFailure = [this] {
        if (ReportFailure) ReportFailure();
    };
}

CMainFrame::~CMainFrame() {
    if (!created_) return;
    if (!closing_.exchange(true)) StopAndAwait();
    SaveSettings();
    Automation.SaveProcedures();
}

void CMainFrame::OnCreate() {
    Ribbon.SetLook(App.AppLook);
    LoadRibbon(Ribbon);
    BindCommands();
    OnDocumentChanged();
    LoadStatusBar(StatusBar);
    Context.FlatFieldChecked = 1;
    Output.Create();
    PropertyPane.Create();
    Automation.Create(Ribbon);
    StartMoveThread(Context, MoveThread);
    Context.ClearFunctionTable();
    Global.LoadSetting();
    Global.ShowProperties();
    for (int id = ModuleTVCam; id < kModuleCount; ++id) Context.Modules[id]->LoadSetting();
    BindMoveCommands(Ribbon, Context);
    Automation.LoadProcedures();
    FlatField.UnblankBeamLeftBlanked();
    created_ = true;
}

void CMainFrame::OnInitialUpdate() {
    View.OnInitialUpdate();
}

bool CMainFrame::OnClose() {
    if (closing_.exchange(true)) return false;
    closeBegun_.Set();
    if (created_) StopAndAwait();
    EndRequests();
    return true;
}

std::chrono::milliseconds CMainFrame::CloseBound() {
    return EMCam.RunBound() + Tem.ReceiveTimeout;
}

void CMainFrame::StopAndAwait() {
    // Stop first and cut later: every run ends at its next step, an exposure in progress is taken and saved
    // as usual and a Gain&Dark calibration unblanks the beam. Their instrument requests are cut only when
    // they have not ended within the time those take (CloseBound), so that no thread awaited below waits on
    // a server that does not answer. A module whose run has ended while its thread still ends is awaited.
    Automation.BeginClose();
    for (CFunction* module : Context.Modules) module->RequestStop();
    const auto cutAt = std::chrono::steady_clock::now() + CloseBound();
    ServeUntil([&] {
        const bool exposing =
            EMCam.IsRunning || FlatField.IsRunning || SequencerRunning || Automation.FirstAlive() != nullptr;
        const bool finishing = std::any_of(std::begin(Context.Modules), std::end(Context.Modules),
                                           [](CFunction* module) { return module->Finishing(); });
        return AllEnded() || (!exposing && !finishing) || std::chrono::steady_clock::now() >= cutAt;
    });
    if (!AllEnded()) {
        std::string names;
        for (const std::string& name : Running()) names += (names.empty() ? "\"" : ", \"") + name + "\"";
        Context.Log->LogResultF("Talmera4 closes: the instrument requests of %s are cut.", names.c_str());
    }
    EndRequests();
    EndMoveThread(Context, MoveThread);
    ServeUntil([this] { return AllEnded(); },
               [this] {
                   for (const std::string& name : Running()) {
                       Context.Log->LogErrorF(
                           "\"%s\" is still running. Talmera4 waits for it before it closes.", name.c_str());
                   }
               });
    acquireThread_.Join();
    defocusOnTvThread_.Join();
    imageDefocusThread_.Join();
}

void CMainFrame::EndRequests() {
    Tem.Shutdown();
    Camera.Shutdown();
    requestsEnded_.Set();
}

void CMainFrame::OnSignal() {
    // A user-interface thread that does not begin the close at once waits on a request of its own.
    if (!closeBegun_.Wait(kCloseStartMs)) {
        EndRequests();
        return;
    }
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(CloseBound()).count();
    if (!requestsEnded_.Wait(static_cast<uint32_t>(std::min<int64_t>(bound, win::kInfinite - 1))))
        EndRequests();
}

std::vector<std::string> CMainFrame::Running() {
    std::vector<std::string> running;
    if (const ProcedureDefinition* procedure = Automation.FirstAlive()) running.push_back(procedure->name);
    for (CFunction* module : Context.Modules) {
        if (!module->Ended()) running.emplace_back(module->Name);
    }
    if (SequencerRunning) running.emplace_back("Acquire");
    if (ImageDefocusRunning) running.emplace_back("Defocus");
    return running;
}

bool CMainFrame::AllEnded() {
    return Running().empty();
}

bool CMainFrame::IsIdle() {
    // A procedure paused between its steps waits for the operator: nothing runs until Resume.
    const bool procedureBusy = Automation.FirstAlive() != nullptr && !Automation.AwaitsResume();
    if (SequencerRunning || ImageDefocusRunning || MovesPending(Context) || procedureBusy) return false;
    for (const CFunction* module : Context.Modules) {
        if (module != &TVCam && module->IsRunning) return false;
    }
    return true;
}

void CMainFrame::ServeUntil(const std::function<bool()>& done, const std::function<void()>& report) {
    const auto reportAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(LaggardMs);
    bool reported = false;
    while (!done()) {
        Context.Dispatcher.Serve();
        if (report && !reported && std::chrono::steady_clock::now() >= reportAt) {
            reported = true;
            report();
        }
        win::Sleep(kServeSliceMs);
    }
}

void CMainFrame::SaveSettings() {
    for (CFunction* module : Context.Modules) {
        if (!module->SaveSetting()) {
            Context.Log->LogErrorF(
                " \" %s \" setting file \" %s \" couldn't be written. The file is left as it was.",
                module->Name, module->SettingsPath().c_str());
        }
    }
}

void CMainFrame::OnApplicationLook(int id) {
    App.SetAppLook(id);
    Ribbon.SetLook(id);
}
