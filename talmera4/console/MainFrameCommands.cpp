// The ribbon's commands of the main frame, the acquire sequencer and the defocus-on-TV thread. Handlers run
// on the user-interface thread; they test busy flags, send short TEM requests or start work, and never wait
// for it.
#include "platform/ui/FileDialog.h"
#include "talmera4/console/AboutDlg.h"
#include "talmera4/console/MainFrame.h"
#include "talmera4/console/RibbonEdits.h"
#include "talmera4/console/RibbonLayout.h"
#include "talmera4/console/Talmera4App.h"
#include "talmera4/core/InstrumentSteps.h"
#include "talmera4/core/TemValues.h"

namespace {

constexpr const char* kDocumentFilter = "Talmera4 Files (*.dat)|*.dat|All Files (*.*)|*.*||";
constexpr const char* kTvOff = "TVCamera isn't running. Start TV Camera first.";
constexpr int kEditIds[] = {ID_RIBFUNC_HOLEX,         ID_RIBFUNC_HOLEY,         ID_RIBFUNC_DFSTEP,
                            ID_RIBFUNC_BEAMSTEP,      ID_RIBFUNC_STAGEMOVESTEP, ID_RIBFUNC_STAGEZSTEP,
                            ID_RIBFUNC_STAGETILTANGLE};

}  // namespace

void CMainFrame::Bind(int id, void (CMainFrame::*handler)()) {
    Ribbon.OnCommand(id, [this, handler] { (this->*handler)(); });
}

void CMainFrame::BindCommands() {
    Bind(ID_FILE_NEW, &CMainFrame::OnFileNew);
    Bind(ID_FILE_OPEN, &CMainFrame::OnFileOpen);
    Bind(ID_FILE_SAVE, &CMainFrame::OnFileSave);
    Bind(ID_FILE_SAVE_AS, &CMainFrame::OnFileSaveAs);
    Bind(ID_APP_EXIT, &CMainFrame::OnAppExit);
    for (size_t i = 0; i < CTalmera4App::kRecentFiles; ++i)
        Ribbon.OnCommand(ID_FILE_MRU_FILE1 + static_cast<int>(i), [this, i] { OnOpenRecentFile(i); });
    Bind(ID_APP_ABOUT, &CMainFrame::OnAppAbout);
    for (int look = ID_VIEW_APPLOOK_OFF_2007_BLUE; look <= ID_VIEW_APPLOOK_WINDOWS_7; ++look) {
        Ribbon.OnCommand(look, [this, look] { OnApplicationLook(look); });
        Ribbon.OnUpdate(look,
                        [this, look](ui::RibbonCommandState& state) { state.SetCheck(App.AppLook == look); });
    }
    Bind(ID_RIBFUNC_TVCAM, &CMainFrame::OnRibfuncTvcam);
    Bind(ID_RIBFUNC_EMCAM, &CMainFrame::OnRibfuncEmcam);
    Bind(ID_RIBFUNC_EMCAMDEFOCUS, &CMainFrame::OnRibfuncEmcamdefocus);
    Bind(ID_RIBCHECK_FUNC_FLATF, &CMainFrame::OnRibcheckFuncFlatf);
    Ribbon.OnUpdate(ID_RIBCHECK_FUNC_FLATF, [this](ui::RibbonCommandState& state) {
        state.Enable();
        state.SetCheck(Context.FlatFieldChecked != 0);
    });
    for (int id : kEditIds) Ribbon.OnUpdate(id, [](ui::RibbonCommandState& state) { state.Enable(); });
    Bind(ID_RIBFUNC_SAVE, &CMainFrame::OnRibfuncSave);
    Bind(ID_RIBFUNC_CTFFIND, &CMainFrame::OnRibfuncCtffind);
    Bind(ID_RIBFUNC_FOCUSZERO, &CMainFrame::OnRibfuncFocuszero);
    Bind(ID_RIBFUNC_BACKLASH, &CMainFrame::OnRibfuncBacklash);
    Bind(ID_RIBFUNC_CENTERHOLE, &CMainFrame::OnRibfuncCenterhole);
    Bind(ID_RIBFUNC_GONEXTHOLE, &CMainFrame::OnRibfuncGonexthole);
    Bind(ID_RIBFUNC_SKIPHOLE, &CMainFrame::OnRibfuncSkiphole);
    Bind(ID_RIBFUNC_TRUNNEXTROW, &CMainFrame::OnRibfuncTrunnextrow);
    Bind(ID_RIBFUNC_RESETHOLEPOS, &CMainFrame::OnRibfuncResetholepos);
    Bind(ID_RIBFUNC_CENTERBEAM, &CMainFrame::OnRibfuncCenterbeam);
    Bind(ID_RIBCAL_TOSCREEN, &CMainFrame::OnRibcalToscreen);
    Bind(ID_RIBCAL_DARKGAIN, &CMainFrame::OnRibcalDarkgain);
    Bind(ID_RIBFUNC_SETHOLEREF, &CMainFrame::OnRibfuncSetholeref);
    Bind(ID_RIBFUNC_NEXTLDMODE, &CMainFrame::OnRibfuncNextldmode);
    Bind(ID_RIBFUNC_LDSEARCH, &CMainFrame::OnRibfuncLdsearch);
    Bind(ID_RIBFUNC_LDFOCUS, &CMainFrame::OnRibfuncLdfocus);
    Bind(ID_RIBFUNC_LDEXPOSURE, &CMainFrame::OnRibfuncLdexposure);
    Bind(ID_RIBFUNC_BLANK, &CMainFrame::OnRibfuncBlank);
    Bind(ID_RIBFUNC_UNBLANK, &CMainFrame::OnRibfuncUnblank);
    Bind(ID_RIBFUNC_DFINCREASE, &CMainFrame::OnRibfuncDfincrease);
    Bind(ID_RIBFUNC_DFDECREASE, &CMainFrame::OnRibfuncDfdecrease);
    Bind(ID_RIBFUNC_TEMINTINCREASE, &CMainFrame::OnRibfuncTemintincrease);
    Bind(ID_RIBFUNC_TEMINTDECREASE, &CMainFrame::OnRibfuncTemintdecrease);
    Bind(ID_RIBFUNC_SCREENLIFT, &CMainFrame::OnRibfuncScreenlift);
    Bind(ID_RIBFUNC_SCREENLOWER, &CMainFrame::OnRibfuncScreenlower);
    Bind(ID_RIBFUNC_COLVALVE, &CMainFrame::OnRibfuncColvalve);
    Bind(ID_RIBFUN_COLVALVECLOSE, &CMainFrame::OnRibfunColvalveclose);
}

bool CMainFrame::SendTem(TemMessage& message) {
    const InstrumentReply reply = Tem.Command(message);
    if (reply == InstrumentReply::Answered) return true;
    // A request cut by the program's own close is no fault of the server.
    if (reply != InstrumentReply::Cut)
        Context.Log->LogErrorF("TEM Server returns an error for command %d.", message.command);
    return false;
}

std::optional<double> CMainFrame::GetTem(int32_t command) {
    double value = 0.0;
    const TemAnswer answer = AskTemValue(Context, command, value);
    if (answer == TemAnswer::Failed)
        Context.Log->LogErrorF("TEM Server returns an error for command %d.", command);
    if (answer != TemAnswer::Value) return std::nullopt;
    return value;
}

bool CMainFrame::SetTem(int32_t command) {
    TemMessage message;
    message.command = command;
    return SendTem(message);
}

bool CMainFrame::StartFromCommand(CFunction& module) {
    if (module.Start()) return true;
    Context.Log->LogErrorF("\"%s\" refused to start.", module.Name);
    return false;
}

void CMainFrame::RefreshHoleProperties() {
    if (Context.FunctionCombo.GetCurSel() == ModuleFindHole) Context.FunctionCombo.NotifySelectionChange();
}

// File

void CMainFrame::OnDocumentChanged() {
    Title.Set(App.Document.FrameTitle());
    std::vector<ui::RibbonElement> entries;
    const std::vector<std::string> files = App.RecentFiles();
    for (size_t i = 0; i < files.size(); ++i) {
        entries.push_back(ui::RibbonElement::Button(ID_FILE_MRU_FILE1 + static_cast<int>(i),
                                                    "&" + std::to_string(i + 1) + " " + files[i]));
    }
    Ribbon.SetRecentListItems(entries);
}

void CMainFrame::OpenDocument(const std::string& path) {
    App.Document.OnOpenDocument(path);
    App.AddToRecentFileList(path);
    OnDocumentChanged();
}

void CMainFrame::OnOpenRecentFile(size_t index) {
    const std::vector<std::string> files = App.RecentFiles();
    if (index < files.size()) OpenDocument(files[index]);
}

void CMainFrame::OnFileNew() {
    App.Document.OnNewDocument();
    OnDocumentChanged();
}

void CMainFrame::OnFileOpen() {
    if (const auto path = ui::ChooseFileToOpen(kDocumentFilter)) OpenDocument(*path);
}

void CMainFrame::OnFileSave() {
    const std::string path = App.Document.GetPathName();
    if (path.empty()) return OnFileSaveAs();
    App.Document.OnSaveDocument(path);
}

void CMainFrame::OnFileSaveAs() {
    if (const auto path = ui::ChooseFileToSave(kDocumentFilter)) {
        App.Document.OnSaveDocument(*path);
        App.AddToRecentFileList(*path);
        OnDocumentChanged();
    }
}

void CMainFrame::OnAppExit() {
    if (CloseProgram) CloseProgram();
}

void CMainFrame::OnAppAbout() {
    CAboutDlg().DoModal();
}

// Function

void CMainFrame::OnRibfuncTvcam() {
    if (CTFFind.IsRunning) {
        Context.Log->LogError("You are doing auto-focusing, and can NOT turn off the TV camera now.");
    } else if (LiveViewOn()) {
        TVCam.RequestStop();
        Context.Log->LogResult("Turn off TVCamera.");
    } else if (EMCam.IsRunning || SequencerRunning) {
        // The sequencer's EM camera may not have started yet: the live view would take the camera from it.
        Context.Log->LogError("EMCamera is running. Fialed to start TVCamera.");
    } else if (StartFromCommand(TVCam)) {
        Context.Log->LogResult("Turn on TVCamera.");
    }
}

void CMainFrame::OnRibfuncEmcam() {
    constexpr const char* kAnother = "Another EMCamera is running. Fialed to a new EMCamera thread.";
    if (EMCam.IsRunning || SequencerRunning) {
        Context.Log->LogError(kAnother);
    } else if (LiveViewOn()) {
        Context.Log->LogError("TVCamera is running. Fialed to start EMCamera.");
    } else if (FlatField.IsRunning) {
        // Between two exposures of the references: an image now would end the calibration.
        Context.Log->LogError("Gain&Dark acquisition is running. Failed to start EMCamera.");
    } else if (SequencerRunning.exchange(true)) {
        Context.Log->LogError(kAnother);
    } else if (!acquireThread_.Start([this] { AcquireThread(this); })) {
        SequencerRunning = false;
    }
}

void AcquireThread(CMainFrame* frame) {
    constexpr const char* kCaller = "Acquire";
    ModuleContext& context = frame->Context;
    if (RunModule(context, ModuleEMCam, kCaller)) {
        if (context.FlatFieldChecked) RunModule(context, ModuleFlatField, kCaller);
        RunModule(context, ModuleShowImage, kCaller);
    }
    frame->SequencerRunning = false;
}

void CMainFrame::OnRibfuncEmcamdefocus() {
    if (EMCam.IsRunning || SequencerRunning) {
        Context.Log->LogError("EM camera is acquiring image. Pleasure measure defocus later.");
    } else if (!ReadEmImage(Context)) {
        Context.Log->LogError("No acquired image to determine defocus");
    } else if (ImageDefocusRunning.exchange(true)) {
        Context.Log->LogError("Another defocus determination is running. Please wait.");
    } else if (!imageDefocusThread_.Start([this] {
                   CenterZ.ImageDefocusThread();
                   ImageDefocusRunning = false;
               })) {
        ImageDefocusRunning = false;
    }
}

void CMainFrame::OnRibcheckFuncFlatf() {
    Context.FlatFieldChecked = Context.FlatFieldChecked ? 0 : 1;
}

void CMainFrame::OnRibfuncSave() {
    if (EMCam.IsRunning || SequencerRunning) {
        Context.Log->LogError("EM camera is acquiring image. Please save the image later.");
    } else {
        StartFromCommand(SaveImage);
    }
}

void CMainFrame::OnRibfuncCtffind() {
    if (!LiveViewOn()) {
        Context.Log->LogError(kTvOff);
    } else if (!CTFFind.TryClaim()) {
        Context.Log->LogError("Another CTF determination is running. Please wait.");
    } else if (!defocusOnTvThread_.Start([this] { DefocusOnTvThread(this); })) {
        CTFFind.Release();
    }
}

void DefocusOnTvThread(CMainFrame* frame) {
    frame->CTFFind.GetDefocus();
    frame->CTFFind.Release();
}

void CMainFrame::OnRibfuncFocuszero() {
    if (!LiveViewOn()) {
        Context.Log->LogError(kTvOff);
    } else if (CTFFind.IsRunning) {
        Context.Log->LogError("Another focusing is running. Please wait.");
    } else {
        StartFromCommand(CTFFind);
    }
}

void CMainFrame::OnRibfuncBacklash() {
    if (Backlash.IsRunning) {
        Context.Log->LogError("Another backlash is running. Please wait.");
    } else {
        StartFromCommand(Backlash);
    }
}

void CMainFrame::OnRibfuncCenterhole() {
    if (!LiveViewOn()) {
        Context.Log->LogError(kTvOff);
    } else if (!FindHole.StartCenterHole()) {
        Context.Log->LogErrorF("\"%s\" refused to start.", FindHole.Name);
    }
}

void CMainFrame::OnRibfuncGonexthole() {
    StartFromCommand(FindHole);
}

void CMainFrame::OnRibfuncSkiphole() {
    ++FindHole.NextHole;
    RefreshHoleProperties();
}

void CMainFrame::OnRibfuncTrunnextrow() {
    FindHole.TurnNextRow();
    RefreshHoleProperties();
}

void CMainFrame::OnRibfuncResetholepos() {
    FindHole.CurrentHole = 0;
    FindHole.NextHole = 0;
    RefreshHoleProperties();
}

void CMainFrame::OnRibfuncCenterbeam() {
    if (!LiveViewOn()) return Context.Log->LogError(kTvOff);
    TemMessage query;
    query.command = TEM_GET_LOW_DOSE_MODE;
    if (!SendTem(query)) return;
    if (query.mode == 0) {
        StartFromCommand(CenterBeam);
    } else {
        Context.Log->LogError("Not search mode. This only works in search mode and diffration mode.");
    }
}

// Calibration

void CMainFrame::OnRibcalToscreen() {
    if (LiveViewOn()) {
        StartFromCommand(LinkStage);
    } else {
        Context.Log->LogError(kTvOff);
    }
}

void CMainFrame::OnRibcalDarkgain() {
    if (LiveViewOn()) {
        Context.Log->LogError("TVCamera is running. Fialed to start Gain&Dart acquistion.");
    } else if (EMCam.IsRunning || SequencerRunning) {
        Context.Log->LogError("EMCamera is running. Fialed to start Gain&Dart acquistion.");
    } else if (FlatField.IsRunning || !FlatField.StartCalibration()) {
        Context.Log->LogError("Another Gain&Dart acquistion is running. Fialed to start a new one.");
    }
}

void CMainFrame::OnRibfuncSetholeref() {}

// TEM Panel

void CMainFrame::SetLowDoseMode(int32_t mode) {
    TemMessage message;
    message.command = TEM_SET_LOW_DOSE_MODE;
    message.mode = mode;
    SendTem(message);
}

void CMainFrame::OnRibfuncNextldmode() {
    TemMessage query;
    query.command = TEM_GET_LOW_DOSE_MODE;
    if (!SendTem(query)) return;
    switch (query.mode) {
        case 0:
            return SetLowDoseMode(1);
        case 1:
            return SetLowDoseMode(3);
        case 3:
            return SetLowDoseMode(0);
        default:
            return;
    }
}

void CMainFrame::OnRibfuncLdsearch() {
    SetLowDoseMode(0);
}

void CMainFrame::OnRibfuncLdfocus() {
    SetLowDoseMode(1);
}

void CMainFrame::OnRibfuncLdexposure() {
    SetLowDoseMode(3);
}

void CMainFrame::OnRibfuncBlank() {
    TemMessage message;
    message.command = TEM_BLANK_BEAM;
    message.flag = 1;
    SendTem(message);
}

void CMainFrame::OnRibfuncUnblank() {
    TemMessage message;
    message.command = TEM_BLANK_BEAM;
    message.flag = 0;
    SendTem(message);
}

// The defocus read, then set to it plus sign times the step of edit 32801 (nm).
void CMainFrame::ChangeFocus(double sign) {
    const std::optional<float> step = ReadEditValue(Ribbon, ID_RIBFUNC_DFSTEP, *Context.Log);
    if (!step) return;
    const std::optional<double> defocus = GetTem(TEM_GET_DEFOCUS);
    if (!defocus) return;
    TemMessage message;
    message.command = TEM_SET_DEFOCUS;
    message.value1 = *defocus + sign * (*step / 1e9);
    message.flag = 0;
    SendTem(message);
}

void CMainFrame::OnRibfuncDfincrease() {
    ChangeFocus(1.0);
}

void CMainFrame::OnRibfuncDfdecrease() {
    ChangeFocus(-1.0);
}

void CMainFrame::ChangeIntensity(double change) {
    const std::optional<double> intensity = GetTem(TEM_GET_INTENSITY);
    if (!intensity) return;
    TemMessage message;
    message.command = TEM_SET_INTENSITY;
    message.value1 = *intensity + change;
    message.flag = 0;
    SendTem(message);
}

void CMainFrame::OnRibfuncTemintincrease() {
    ChangeIntensity(0.01);
}

void CMainFrame::OnRibfuncTemintdecrease() {
    ChangeIntensity(-0.01);
}

void CMainFrame::OnRibfuncScreenlift() {
    SetTem(TEM_LIFT_SCREEN);
}

void CMainFrame::OnRibfuncScreenlower() {
    SetTem(TEM_LOWER_SCREEN);
}

void CMainFrame::OnRibfuncColvalve() {
    SetTem(TEM_OPEN_COL_VALVES);
}

void CMainFrame::OnRibfunColvalveclose() {
    SetTem(TEM_CLOSE_COL_VALVES);
}
