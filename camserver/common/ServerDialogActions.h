#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/ui/ComboBox.h"
#include "platform/ui/DialogActions.h"

// What --ui and the tests do on a camera server's dialog: press buttons, check boxes and radio buttons, set
// edits, step up-down controls, select an entry (by its text or index) of a combo box given by its id, close.
class ServerDialogActions : public ui::UiActionTarget {
public:
    ServerDialogActions(ui::DialogControls& controls, std::map<int, ui::ComboBox*> combos,
                        std::function<void()> close)
        : controls_(controls, std::move(close)), combos_(std::move(combos)) {}

    bool Press(const std::string& target, std::string* error) override {
        return controls_.Press(target, error);
    }
    bool Set(const std::string& target, const std::string& value, std::string* error) override {
        return controls_.Set(target, value, error);
    }
    bool Select(const std::string& target, const std::string& entry, std::string* error) override;
    void Close() override { controls_.Close(); }

private:
    ui::DialogActions controls_;
    std::map<int, ui::ComboBox*> combos_;
};
