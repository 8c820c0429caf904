#include "platform/ui/DialogActions.h"

#include <charconv>

namespace ui {

std::optional<int> DialogActions::Find(const std::string& target, std::string* error) const {
    int id = 0;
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

bool DialogActions::Set(const std::string& target, const std::string& value, std::string* error) {
    auto id = Find(target, error);
    return id && controls_.SetText(*id, value);
}

bool DialogActions::Select(const std::string& target, const std::string&, std::string* error) {
    *error = "the dialog has no list \"" + target + "\"";
    return false;
}

}  // namespace ui
