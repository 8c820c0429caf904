#pragma once

#include "talmera4/console/FuncPropertyPane.h"
#include "talmera4/console/ImageWnd.h"
#include "talmera4/console/OutputWnd.h"
#include "talmera4/console/RibbonLayout.h"
#include "talmera4/console/StatusBarLayout.h"
#include "talmera4/core/ModuleContext.h"

// The main frame's state: the module context with the panes and picture windows around it.
// The instrument clients, the modules and the procedures are to join it as members.
class CMainFrame {
public:
    // echoLog: log rows also go to standard output (headless).
    explicit CMainFrame(bool echoLog);

    // Creation in the frame's order: ribbon, status bar, flat field on, log pane, property pane, module
    // table cleared.
    void OnCreate();
    // The view's initial update: both picture windows initialised.
    void OnInitialUpdate();

    ModuleContext Context;
    ui::Ribbon Ribbon;
    ui::StatusBar StatusBar;
    COutputWnd Output;
    CFuncPropertyPane PropertyPane;
    CImageWnd ImageWnd;
    CFFTWnd FFTWnd;
};
