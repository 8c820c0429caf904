/*
 * Keeps a window's title under a mutex and notifies observers, outside the lock, only when it
 * changes.
 */
#include "platform/ui/WindowTitle.h"

namespace ui {

std::string WindowTitle::Get() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void WindowTitle::Set(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        if (text_ == text) return;
        text_ = text;
    }
    Notify();
}

}  // namespace ui
