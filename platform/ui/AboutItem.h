#pragma once

#include <string>

#include "platform/ui/PopupMenu.h"

namespace ui {

// The command of the About item of a dialog program's window menu (its commands 16 to 31).
inline constexpr int kAboutCommand = 16;

// Appends the About item (kAboutCommand, label such as "&About Kestrin...") to a dialog program's window
// menu; choosing it shows the About box, text with an OK button under caption, modally on the choosing
// thread (headless: printed and answered at once).
void AddAboutItem(PopupMenu& windowMenu, const std::string& label, const std::string& caption,
                  const std::string& text);

}  // namespace ui
