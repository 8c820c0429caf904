#pragma once

#include <string>
#include <string_view>

namespace ui {

// A control's label as a person names it: without the '&' of mnemonics, in lower case, so that
// "E&xit", "Exit" and "exit" are one name.
std::string PlainLabel(std::string_view text);

}  // namespace ui
