#pragma once

#include "platform/wx/MainWindow.h"
#include "talmera4/console/MainFrame.h"

// What the main window shows of the main frame: its title, the two pictures on the view, the log, property
// and procedure panes, the ribbon and the status bar.
wxui::FrameSpec MainFrameSpec(CMainFrame& frame);
