/*
 * Keeps status-bar panes in a vector, in the order they were added, under a mutex, and notifies
 * after each addition and each real text change. Both add methods go through Add and differ only
 * in the extended flag. Ids are not checked for duplicates, so lookups and updates act on the
 * first pane with the id.
 */
#include "platform/ui/StatusBar.h"

#include <algorithm>

namespace ui {

void StatusBar::AddElement(int id, std::string text) {
    Add({id, std::move(text), false});
}

void StatusBar::AddExtendedElement(int id, std::string text) {
    Add({id, std::move(text), true});
}

void StatusBar::Add(StatusPane pane) {
    {
        std::lock_guard lock(mutex_);
        panes_.push_back(std::move(pane));
    }
    Notify();
}

std::vector<StatusPane> StatusBar::GetPanes() const {
    std::lock_guard lock(mutex_);
    return panes_;
}

std::optional<std::string> StatusBar::GetPaneText(int id) const {
    std::lock_guard lock(mutex_);
    for (const auto& pane : panes_) {
        if (pane.id == id) return pane.text;
    }
    return std::nullopt;
}

bool StatusBar::SetPaneText(int id, const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        auto pane = std::find_if(panes_.begin(), panes_.end(), [id](auto& p) { return p.id == id; });
        if (pane == panes_.end()) return false;
        // An unchanged text still counts as success but sends no notice.
        if (pane->text == text) return true;
        pane->text = text;
    }
    Notify();
    return true;
}

}  // namespace ui
