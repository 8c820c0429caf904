/*
 * Turns a textual target into a control id and carries out press and set on DialogControls. Each
 * call that returns false also writes a message to *error.
 */
#include "platform/ui/DialogActions.h"

#include <charconv>

namespace ui {

std::optional<int> DialogActions::Find(const std::string& target, std::string* error) const {
    int id = 0;
    // A target that is wholly a decimal number naming an existing control is taken as its id, so
    // "12" means control 12 ahead of any control whose text is "12".
    auto [end, failure] = std::from_chars(target.data(), target.data() + target.size(), id);
    if (failure == std::errc() && end == target.data() + target.size() && controls_.GetText(id)) return id;
    if (auto found = controls_.FindByText(target)) return found;
    *error = "no control \"" + target + "\"";
    return std::nullopt;
}

bool DialogActions::Press(const std::string& target, std::string* error) {
    auto id = Find(target, error);
    if (!id) return false;
    if (controls_.Click(*id)) return true;
    *error = "control \"" + target + "\" is not a button";
    return false;
}

// An edit takes the text; a check box "1" or "0" (a change is a click); an up-down control the step.
bool DialogActions::Set(const std::string& target, const std::string& value, std::string* error) {
    auto id = Find(target, error);
    if (!id) return false;
    int number = 0;
    auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), number);
    const bool isNumber = failure == std::errc() && end == value.data() + value.size();
    // A check box takes 1 or 0. When it already holds that state nothing is clicked; otherwise
    // Click toggles it and runs its handler.
    if (auto checked = controls_.GetCheck(*id)) {
        if (!isNumber || (number != 0 && number != 1)) {
            *error = "check box \"" + target + "\" takes 1 or 0";
            return false;
        }
        return *checked == (number == 1) || controls_.Click(*id);
    }
    for (const auto& control : controls_.GetControls()) {
        // An up-down control takes the value as the delta for DeltaPos, for example "-1".
        if (control.id != *id || control.kind != ControlKind::UpDown) continue;
        if (!isNumber) {
            *error = "up-down control \"" + target + "\" takes a step";
            return false;
        }
        return controls_.DeltaPos(*id, number);
    }
    // Every other control takes the value as its text.
    return controls_.SetText(*id, value);
}

bool DialogActions::Select(const std::string& target, const std::string&, std::string* error) {
    *error = "the dialog has no list \"" + target + "\"";
    return false;
}

}  // namespace ui
