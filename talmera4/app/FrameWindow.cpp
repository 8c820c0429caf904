/*
 * Fills a wxui::FrameSpec with pointers to the frame's own title, picture windows, log models,
 * panes, ribbon and status bar, so the frame keeps them and must outlive any window built from the
 * spec.
 */
#include "talmera4/app/FrameWindow.h"

wxui::FrameSpec MainFrameSpec(CMainFrame& frame) {
    wxui::FrameSpec spec;
    spec.title = &frame.Title;
    spec.pictures = {{&frame.Context.ImageWindow, CTalmera4View::kImageWndX, CTalmera4View::kImageWndY},
                     {&frame.Context.SpectrumWindow, CTalmera4View::kFFTWndX, CTalmera4View::kFFTWndY}};
    spec.log = {"Log Window",
                &frame.Output.Tabs,
                {&frame.Output.Result.Model, &frame.Output.SettingChange.Model, &frame.Output.Error.Model}};
    spec.properties = {"Function Property", &frame.Context.FunctionCombo, &frame.Context.PropertyGrid};
    CProcedurePane& pane = frame.Automation.Pane;
    spec.procedure = {"Procedure", &pane.Combo, &pane.Tree, &pane.ContextMenu};
    spec.ribbon = &frame.Ribbon;
    spec.statusBar = &frame.StatusBar;
    return spec;
}
