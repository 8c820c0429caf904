#pragma once

#include <functional>

#include "platform/ui/DialogControls.h"
#include "platform/ui/UiActions.h"

namespace ui {

// The actions on a dialog's controls: press clicks a button, set changes a control's text; a target
// is a control id or its text. Close runs the dialog's own close.
class DialogActions : public UiActionTarget {
public:
    DialogActions(DialogControls& controls, std::function<void()> close)
        : controls_(controls), close_(std::move(close)) {}

    bool Press(const std::string& target, std::string* error) override;
    bool Set(const std::string& target, const std::string& value, std::string* error) override;
    bool Select(const std::string& target, const std::string& entry, std::string* error) override;
    void Close() override { close_(); }

private:
    std::optional<int> Find(const std::string& target, std::string* error) const;
    DialogControls& controls_;
    std::function<void()> close_;
};

}  // namespace ui
