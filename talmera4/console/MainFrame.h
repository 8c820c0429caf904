#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Ribbon.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/WindowTitle.h"
#include "platform/win/Event.h"
#include "platform/win/Thread.h"
#include "protocol/TemMessage.h"
#include "talmera4/console/Automation.h"
#include "talmera4/console/FuncPropertyPane.h"
#include "talmera4/console/OutputWnd.h"
#include "talmera4/console/Talmera4View.h"
#include "talmera4/core/CameraClient.h"
#include "talmera4/core/FBacklash.h"
#include "talmera4/core/FCTFFind.h"
#include "talmera4/core/FCenterBeam.h"
#include "talmera4/core/FCenterZ.h"
#include "talmera4/core/FContShot.h"
#include "talmera4/core/FDfSeries.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FFindHole.h"
#include "talmera4/core/FFlatField.h"
#include "talmera4/core/FGlobal.h"
#include "talmera4/core/FLinkStage.h"
#include "talmera4/core/FSaveImage.h"
#include "talmera4/core/FShowImage.h"
#include "talmera4/core/FTVCam.h"
#include "talmera4/core/FTiltSeries.h"
#include "talmera4/core/ModuleContext.h"
#include "talmera4/core/ReplyLimits.h"
#include "talmera4/core/TemClient.h"

class CTalmera4App;

// Where the instrument clients find the TEM server and the camera server.
struct InstrumentPorts {
    int temCommand = kTemCommandPort;
    int temQuery = kTemQueryPort;
    int em = kCameraEmPort;
    int tv = kCameraTvPort;
};

// The main frame: owner of the ribbon, the status bar, the panes, the picture windows, the instrument
// clients, the fifteen function modules and the threads of the ribbon commands. Members are made in this
// order and destroyed in reverse; the frame's own threads go first, so they end before the modules they use.
class CMainFrame {
public:
    // How long OnClose waits for a thread before it names it on the Error list (it then waits on).
    static constexpr uint32_t kLaggardMs = 30000;
    uint32_t LaggardMs = kLaggardMs;

    // echoLog: log rows also go to standard output (headless).
    CMainFrame(CTalmera4App& app, bool echoLog, InstrumentPorts ports = {});
    // Once created: ends what still runs (when OnClose did not), then every module saves its settings and
    // the procedures are saved; a file that cannot be written is named on the Error list and stays as it was.
    ~CMainFrame();
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Creation: look, ribbon and its commands, title and recent documents, status bar, flat field on, panes,
    // move thread, module table cleared, global settings loaded and shown, modules 1 to 14 loaded in ID
    // order, move commands bound, procedures loaded.
    void OnCreate();
    // The view's initial update: both picture windows initialised.
    void OnInitialUpdate();
    // Stops the procedures, the modules' runs and the live view; lets an exposure in progress and a
    // Gain&Dark calibration's unblank end within CloseBound, then ends the instrument clients' requests
    // (EndRequests, with a Result line naming what they cut) and the move thread, and waits for every module
    // worker, the acquire sequencer and the defocus threads while running the user-interface thread's work;
    // one that has not ended after LaggardMs is named on the Error list. False when a close is already
    // under way.
    bool OnClose();
    // Ends the instrument clients' requests in flight and fails every later one at once; from any thread.
    void EndRequests();
    // A signal asked for the close (on the signal thread): ends the requests when the close has not begun
    // within kCloseStartMs (the user-interface thread waits on a request of its own), or has not ended them
    // itself within CloseBound.
    void OnSignal();
    static constexpr uint32_t kCloseStartMs = 2000;
    // How long the close lets the work in progress use the instruments: an exposure with its transfer and
    // labels, then one more TEM request (the calibration's unblank).
    std::chrono::milliseconds CloseBound();
    // A failure the program reports (a procedure stopped by one): headless, the exit status becomes 1; set
    // by the program.
    std::function<void()> ReportFailure;
    // The program's close as the close box does it (Exit); set by the program.
    std::function<void()> CloseProgram;

    // No procedure thread, module worker, acquire sequencer or defocus thread runs and no stage move is
    // pending; the TV live view does not count, nor a procedure paused between steps.
    bool IsIdle();
    // Runs the user-interface thread's queued work, and windowed lets the window redraw, until done() holds;
    // report runs once when it has not held for LaggardMs.
    void ServeUntil(const std::function<bool()>& done, const std::function<void()>& report = nullptr);

    // The visual style (commands 205-219): remembered in the profile and drawn by the ribbon's views.
    void OnApplicationLook(int id);

    CTalmera4App& App;
    ModuleContext Context;
    // "<document> - Talmera4", following New, Open and Save As.
    ui::WindowTitle Title;
    ui::Ribbon Ribbon;
    ui::StatusBar StatusBar;
    COutputWnd Output;
    CFuncPropertyPane PropertyPane;
    CTalmera4View View;
    CTemClient Tem;
    CCameraClient Camera;
    win::Thread MoveThread;

    CFGlobal Global{Context};
    CFTVCam TVCam{Context};
    CFEMCam EMCam{Context};
    CFFlatField FlatField{Context};
    CFShowImage ShowImage{Context};
    CFSaveImage SaveImage{Context};
    CFLinkStage LinkStage{Context};
    CFDfSeries DfSeries{Context};
    CFCTFFind CTFFind{Context};
    CFBacklash Backlash{Context};
    CFTiltSeries TiltSeries{Context};
    CFFindHole FindHole{Context};
    CFCenterBeam CenterBeam{Context};
    CFCenterZ CenterZ{Context};
    CFContShot ContShot{Context};
    // After the modules, so that its procedure thread ends before the modules it drives.
    CAutomation Automation{Context};

    // Set by Acquire (test and set) and cleared by AcquireThread at its end.
    std::atomic<bool> SequencerRunning{false};
    // Set by Defocus and cleared by the measurement of the current image at its end.
    std::atomic<bool> ImageDefocusRunning{false};

private:
    friend void AcquireThread(CMainFrame* frame);
    friend void DefocusOnTvThread(CMainFrame* frame);

    void BindCommands();
    void Bind(int id, void (CMainFrame::*handler)());
    // Every thread that uses the modules has ended.
    bool AllEnded();
    // The names of those still running, for the Error list.
    std::vector<std::string> Running();
    void StopAndAwait();
    void SaveSettings();

    // A TEM request of the handler's own on the command port; false, with an Error line, when it failed.
    bool SendTem(TemMessage& message);
    bool SetTem(int32_t command);
    // The value of a get command (AskTemValue); nothing, with a line, when the request failed or the value
    // is one no microscope holds.
    std::optional<double> GetTem(int32_t command);
    // A module's start from a command; a refusal is said on the Error list.
    bool StartFromCommand(CFunction& module);
    bool LiveViewOn() const { return TVCam.IsRunning != 0; }
    // Shows the hole-search module's properties again when the pane shows them.
    void RefreshHoleProperties();
    void ChangeFocus(double sign);
    void ChangeIntensity(double change);
    void SetLowDoseMode(int32_t mode);

    // The title and the ribbon's recent documents, after the document or the recent files changed.
    void OnDocumentChanged();
    void OpenDocument(const std::string& path);
    // An entry of the recent documents: opened as Open does.
    void OnOpenRecentFile(size_t index);
    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    void OnFileSaveAs();
    void OnAppExit();
    void OnAppAbout();
    void OnRibfuncTvcam();
    void OnRibfuncEmcam();
    void OnRibfuncEmcamdefocus();
    void OnRibcheckFuncFlatf();
    void OnRibfuncSave();
    void OnRibfuncCtffind();
    void OnRibfuncFocuszero();
    void OnRibfuncBacklash();
    void OnRibfuncCenterhole();
    void OnRibfuncGonexthole();
    void OnRibfuncSkiphole();
    void OnRibfuncTrunnextrow();
    void OnRibfuncResetholepos();
    void OnRibfuncCenterbeam();
    void OnRibcalToscreen();
    void OnRibcalDarkgain();
    void OnRibfuncSetholeref();
    void OnRibfuncNextldmode();
    void OnRibfuncLdsearch();
    void OnRibfuncLdfocus();
    void OnRibfuncLdexposure();
    void OnRibfuncBlank();
    void OnRibfuncUnblank();
    void OnRibfuncDfincrease();
    void OnRibfuncDfdecrease();
    void OnRibfuncTemintincrease();
    void OnRibfuncTemintdecrease();
    void OnRibfuncScreenlift();
    void OnRibfuncScreenlower();
    void OnRibfuncColvalve();
    void OnRibfunColvalveclose();

    win::Thread acquireThread_;
    win::Thread defocusOnTvThread_;
    win::Thread imageDefocusThread_;
    bool created_ = false;
    std::atomic<bool> closing_{false};
    win::Event closeBegun_{win::EventReset::Manual, false};
    win::Event requestsEnded_{win::EventReset::Manual, false};
};

// The acquire sequencer: the EM camera, then the flat field when FlatFieldChecked, then the display, each
// awaited when it started; a refused EM camera ends it.
void AcquireThread(CMainFrame* frame);
// Measures the defocus of the live view with the auto-focus module, whose busy flag the command claimed, and
// releases the flag.
void DefocusOnTvThread(CMainFrame* frame);
