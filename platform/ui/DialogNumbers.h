#pragma once

#include <optional>
#include <string>

namespace ui {

// The integer a dialog's edit holds: a whole decimal number with an optional sign, blanks around it
// allowed; nothing for any other text or a number beyond a long.
std::optional<long> ParseDialogInteger(const std::string& text);

}  // namespace ui
