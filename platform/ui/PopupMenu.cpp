/*
 * Keeps the items in insertion order behind one mutex. Appends notify views, and a choice is
 * checked against the current items before the owner's handler runs.
 */
#include "platform/ui/PopupMenu.h"

#include <algorithm>

namespace ui {

void PopupMenu::AppendItem(int id, const std::string& label) {
    {
        std::lock_guard lock(mutex_);
        // Ids are not checked for duplicates, and FindItem returns the first match.
        items_.push_back({id, label});
    }
    Notify();
}

std::vector<PopupMenuItem> PopupMenu::GetItems() const {
    std::lock_guard lock(mutex_);
    return items_;
}

int PopupMenu::FindItem(std::string_view label) const {
    std::lock_guard lock(mutex_);
    // Labels are compared exactly, with '&' and case as given.
    auto found =
        std::find_if(items_.begin(), items_.end(), [&](const PopupMenuItem& i) { return i.label == label; });
    return found == items_.end() ? 0 : found->id;
}

void PopupMenu::OnCommand(std::function<void(int)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

bool PopupMenu::ChooseByUser(int id) {
    std::function<void(int)> handler;
    {
        std::lock_guard lock(mutex_);
        if (std::none_of(items_.begin(), items_.end(), [&](const PopupMenuItem& i) { return i.id == id; })) {
            return false;
        }
        handler = handler_;
    }
    // True even when no handler is set; the id only had to exist.
    if (handler) handler(id);
    return true;
}

}  // namespace ui
