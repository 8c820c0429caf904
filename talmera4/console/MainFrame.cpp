#include "talmera4/console/MainFrame.h"

CMainFrame::CMainFrame(bool echoLog)
    : Output(echoLog), PropertyPane(Context), ImageWnd(Context), FFTWnd(Context.SpectrumWindow) {
    Context.Log = &Output;
}

void CMainFrame::OnCreate() {
    LoadRibbon(Ribbon);
    LoadStatusBar(StatusBar);
    Context.FlatFieldChecked = 1;
    Output.Create();
    PropertyPane.Create();
    Context.ClearFunctionTable();
}

void CMainFrame::OnInitialUpdate() {
    ImageWnd.Init();
    FFTWnd.Init();
}
