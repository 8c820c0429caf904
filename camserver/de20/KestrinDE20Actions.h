#pragma once

#include <string>

#include "camserver/de20/KestrinDE20Dlg.h"
#include "platform/ui/DialogActions.h"

// What --ui and the tests do on KestrinDE20's dialog: press buttons, check boxes, set edits, step the film
// number, select an entry (by its text or index) of the combo boxes 1001, 1002, 1036 and 1037, close.
class KestrinDE20Actions : public ui::UiActionTarget {
public:
    explicit KestrinDE20Actions(CKestrinDE20Dlg& dialog)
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
    CKestrinDE20Dlg& dialog_;
    ui::DialogActions controls_;
};
