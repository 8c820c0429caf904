/*
 * Holds the entries and the selection under mutex_. A program's own calls change them with only a
 * Notify, while SelectByUser also passes the new selection to the owner's handler, which runs with
 * the lock released.
 */
#include "platform/ui/ComboBox.h"

namespace ui {

int ComboBox::InsertString(int index, const std::string& text) {
    int at;
    {
        std::lock_guard lock(mutex_);
        // An index of -1 or past the end appends: with three items, index 7 goes to 3.
        at = index < 0 || index > static_cast<int>(items_.size()) ? static_cast<int>(items_.size()) : index;
        items_.insert(items_.begin() + at, text);
        // Keeps the selection on the same text: selection 2 with an insert at 1 becomes 3, and -1
        // stays -1.
        if (selection_ >= at) ++selection_;
    }
    Notify();
    return at;
}

void ComboBox::ResetContent() {
    {
        std::lock_guard lock(mutex_);
        items_.clear();
        selection_ = -1;
    }
    Notify();
}

int ComboBox::GetCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(items_.size());
}

std::string ComboBox::GetLBText(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(items_.size())) return {};
    return items_[index];
}

int ComboBox::GetCurSel() const {
    std::lock_guard lock(mutex_);
    return selection_;
}

void ComboBox::SetCurSel(int index) {
    {
        std::lock_guard lock(mutex_);
        selection_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
    }
    Notify();
}

void ComboBox::OnSelectionChange(std::function<void(int)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void ComboBox::SelectByUser(int index) {
    // The handler gets the clamped selection, so an out-of-range index reaches it as -1.
    SetCurSel(index);
    NotifySelectionChange();
}

void ComboBox::NotifySelectionChange() {
    std::function<void(int)> handler;
    int selection;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called after it, so the handler may call back into the box
        // without blocking on mutex_.
        handler = handler_;
        selection = selection_;
    }
    if (handler) handler(selection);
}

}  // namespace ui
