#pragma once

#include <string>

#include "camserver/k2/KestrinDlg.h"
#include "platform/ui/DialogActions.h"

// What --ui and the tests do on KestrinGatanK2's dialog: press buttons, check boxes and radio buttons, set
// edits, step the film number, select the TV processing entry (by its text or index), close.
class KestrinActions : public ui::UiActionTarget {
public:
    explicit KestrinActions(CKestrinDlg& dialog)
        : dialog_(dialog), controls_(dialog.Controls, [&dialog] { dialog.OnClose(); }) {}

    bool Press(const std::string& target, std::string* error) override {
        return controls_.Press(target, error);
    }
    bool Set(const std::string& target, const std::string& value, std::string* error) override {
        return controls_.Set(target, value, error);
    }
    bool Select(const std::string& target, const std::string& entry, std::string* error) override;
    void Close() override { controls_.Close(); }

private:
    CKestrinDlg& dialog_;
    ui::DialogActions controls_;
};
