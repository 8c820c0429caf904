/*
 * Stores rows oldest first in a deque, with ids from one rising counter, so ids stay sorted and a
 * row is found by binary search. A position from the top is counted from the back of the deque.
 * One mutex guards the rows and the counter, and each change notifies views after the lock is
 * released.
 */
#include "platform/ui/ReportList.h"

#include <algorithm>

namespace ui {

ReportList::ReportList(std::vector<std::string> columns, Look look, size_t maxRows)
    : columns_(std::move(columns)), look_(look), maxRows_(maxRows) {}

ReportList::RowId ReportList::InsertRow(std::vector<std::string> cells) {
    // Done before locking; columns_ is const, so reading its size needs no lock.
    cells.resize(columns_.size());
    RowId id;
    {
        std::lock_guard lock(mutex_);
        id = next_++;
        rows_.push_back({id, std::move(cells)});
        // With maxRows 3, the fourth insert drops the row with id 1, and that id then finds
        // nothing.
        if (maxRows_ > 0 && rows_.size() > maxRows_) rows_.pop_front();
    }
    Notify();
    return id;
}

// Templated so one body serves const and non-const deques, returning a pointer of matching
// constness.
template <class Rows>
auto* ReportList::Find(Rows& rows, RowId row) {
    // Ids grow with the rows, so the row is found by a binary search.
    auto found = std::lower_bound(rows.begin(), rows.end(), row,
                                  [](const Row& r, RowId wanted) { return r.id < wanted; });
    return found == rows.end() || found->id != row ? nullptr : &*found;
}

bool ReportList::SetCells(RowId row, const std::vector<std::pair<int, std::string>>& cells) {
    for (const auto& [column, text] : cells) {
        // All columns are checked before anything is written, so a bad column leaves the row
        // untouched; a column named twice keeps its last text.
        if (column < 0 || column >= static_cast<int>(columns_.size())) return false;
    }
    {
        std::lock_guard lock(mutex_);
        auto* found = Find(rows_, row);
        if (found == nullptr) return false;
        for (const auto& [column, text] : cells) found->cells[static_cast<size_t>(column)] = text;
    }
    Notify();
    return true;
}

int ReportList::GetCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

std::optional<std::vector<std::string>> ReportList::GetRow(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(rows_.size())) return std::nullopt;
    // Index 0 is the newest row: with five rows it reads rows_[4].
    return rows_[rows_.size() - 1 - static_cast<size_t>(index)].cells;
}

std::optional<std::vector<std::string>> ReportList::GetRowById(RowId row) const {
    std::lock_guard lock(mutex_);
    const Row* found = Find(rows_, row);
    if (found == nullptr) return std::nullopt;
    return found->cells;
}

}  // namespace ui
