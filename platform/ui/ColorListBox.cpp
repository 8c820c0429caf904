/*
 * Keeps the rows, the selection and the look under one mutex and hands callers copies. Each change
 * calls Notify only after the lock is released. PaintRow turns a row and the selection into the
 * colours to draw.
 */
#include "platform/ui/ColorListBox.h"

namespace ui {

int ColorListBox::Append(const std::function<ListRow(int countBefore)>& make, bool select) {
    int index;
    {
        std::lock_guard lock(mutex_);
        index = static_cast<int>(rows_.size());
        // make runs while mutex_ is held, so it must not call back into this list. Its argument is
        // the new row's index, for example 3 when three rows already exist.
        rows_.push_back(make(index));
        if (select) selection_ = index;
    }
    Notify();
    return index;
}

int ColorListBox::AddRow(const ListRow& row) {
    return Append([&](int) { return row; }, false);
}

int ColorListBox::GetCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

std::optional<ListRow> ColorListBox::GetRow(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(rows_.size())) return std::nullopt;
    return rows_[index];
}

int ColorListBox::GetCurSel() const {
    std::lock_guard lock(mutex_);
    return selection_;
}

void ColorListBox::SetCurSel(int index) {
    {
        std::lock_guard lock(mutex_);
        // An index outside the rows, such as 5 when there are five rows, clears the selection to
        // -1.
        selection_ = index >= 0 && index < static_cast<int>(rows_.size()) ? index : -1;
    }
    Notify();
}

std::optional<RowPaint> ColorListBox::PaintRow(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(rows_.size())) return std::nullopt;
    const ListRow& row = rows_[index];
    // For the selected row the text colour fills and the back colour inks, the inverse of the
    // branch below.
    if (index == selection_) return RowPaint{row.text, row.textColour, row.backColour, true};
    return RowPaint{row.text, row.backColour, row.textColour, false};
}

void ColorListBox::SetLook(const ListLook& look) {
    {
        std::lock_guard lock(mutex_);
        look_ = look;
    }
    Notify();
}

ListLook ColorListBox::GetLook() const {
    std::lock_guard lock(mutex_);
    return look_;
}

}  // namespace ui
