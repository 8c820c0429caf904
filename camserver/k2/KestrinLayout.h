#pragma once

#include "camserver/k2/KestrinDlg.h"
#include "platform/wx/DialogWindow.h"

// The dialog's controls in dialog units, from top to bottom: the log list, the imaging-mode group, the TV
// group.
wxui::DialogSpec KestrinLayout(CKestrinDlg& dialog);
