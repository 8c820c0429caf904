/*
 * Appends the About item and a command handler; masking off the low four bits makes ids 16 to 31
 * all open the box.
 */
#include "platform/ui/AboutItem.h"

#include "platform/win/MessageBox.h"

namespace ui {

void AddAboutItem(PopupMenu& windowMenu, const std::string& label, const std::string& caption,
                  const std::string& text) {
    windowMenu.AppendItem(kAboutCommand, label);
    windowMenu.OnCommand([caption, text](int id) {
        if ((id & 0xFFF0) == kAboutCommand) win::MessageBox(text, caption);
    });
}

}  // namespace ui
