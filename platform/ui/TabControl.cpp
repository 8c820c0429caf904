/*
 * Keeps tab names in the order they were added, plus the index of the front tab, under a mutex,
 * and notifies on each added tab and each real change of the front tab. The first tab added
 * becomes the front tab; later additions leave it where it is.
 */
#include "platform/ui/TabControl.h"

namespace ui {

int TabControl::AddTab(const std::string& name) {
    int index;
    {
        std::lock_guard lock(mutex_);
        names_.push_back(name);
        index = static_cast<int>(names_.size()) - 1;
        if (active_ < 0) active_ = 0;
    }
    Notify();
    return index;
}

int TabControl::GetTabCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(names_.size());
}

std::string TabControl::GetTabName(int index) const {
    std::lock_guard lock(mutex_);
    // An index outside the tabs gives an empty name.
    if (index < 0 || index >= static_cast<int>(names_.size())) return {};
    return names_[index];
}

void TabControl::SetActiveTab(int index) {
    {
        std::lock_guard lock(mutex_);
        // An index outside the tabs, or equal to the current one, is ignored without notice.
        if (index < 0 || index >= static_cast<int>(names_.size()) || active_ == index) return;
        active_ = index;
    }
    Notify();
}

int TabControl::GetActiveTab() const {
    std::lock_guard lock(mutex_);
    return active_;
}

}  // namespace ui
