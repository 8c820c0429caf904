#pragma once

#include "camserver/common/ServerDialogActions.h"
#include "camserver/k2/KestrinDlg.h"
#include "camserver/k2/KestrinIds.h"

// What --ui and the tests do on KestrinGatanK2's dialog, whose one list is the TV processing combo.
class KestrinActions : public ServerDialogActions {
public:
    explicit KestrinActions(CKestrinDlg& dialog)
        : ServerDialogActions(dialog.Controls, {{IDC_TVPROCESSING, &dialog.Combo}},
                              [&dialog] { dialog.OnClose(); }) {}
};
