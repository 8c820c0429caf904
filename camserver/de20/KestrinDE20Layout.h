#pragma once

#include "camserver/de20/KestrinDE20Dlg.h"
#include "platform/wx/DialogWindow.h"

// The fixed-size dialog's controls in dialog units: the log list on top, below it the imaging group, the
// live-view group and the status group.
wxui::DialogSpec KestrinDE20Layout(CKestrinDE20Dlg& dialog);
