/*
 * Keeps a table of text cells in memory behind one mutex, and reports changes to cells, sizes,
 * widths, alignments and the top row through Notify once the lock is released. Rows are a vector
 * of equally long cell vectors, so every row has columns_ cells. Widths and alignments live in
 * parallel lists sized once from the column count. Cell access goes through At, which checks
 * bounds and expects the caller to hold mutex_. The current cell (row_, column_) comes from
 * SetRow/SetCol or a user click, and it is the cell SetCellBackColor colours.
 */
#include "platform/ui/ResultGrid.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace ui {

namespace {

// A column's entry of a per-column list (widths or alignments) guarded by mutex; false, and the list left
// alone, for a column outside the grid's columns.
bool SetColumnValue(std::mutex& mutex, int columns, std::vector<int>& values, int column, int value) {
    // The bounds check uses columns, which equals values.size() for both lists because the
    // constructor sizes them from columns_.
    std::lock_guard lock(mutex);
    if (column < 0 || column >= columns) return false;
    values[static_cast<size_t>(column)] = value;
    return true;
}

// A column's entry; 0 for a column outside the grid's columns.
int ColumnValue(std::mutex& mutex, int columns, const std::vector<int>& values, int column) {
    std::lock_guard lock(mutex);
    return column < 0 || column >= columns ? 0 : values[static_cast<size_t>(column)];
}

}  // namespace

// Negative counts become 0. columns_ is clamped before rows_ and the per-column lists read it,
// which works because it is declared before them. The scroll position starts just below the header
// rows, and fixedRows and fixedColumns are stored as given.
ResultGrid::ResultGrid(int rows, int columns, int fixedRows, int fixedColumns)
    : columns_(std::max(columns, 0)),
      fixedRows_(fixedRows),
      fixedColumns_(fixedColumns),
      rows_(static_cast<size_t>(std::max(rows, 0)), std::vector<Cell>(static_cast<size_t>(columns_))),
      widths_(static_cast<size_t>(columns_), 0),
      alignments_(static_cast<size_t>(columns_), 0),
      topRow_(fixedRows) {}

// Does not lock: every caller in this file already holds mutex_, and locking here would lock the
// non-recursive mutex twice. Example: with 3 rows and 4 columns, At(2, 3) is the last cell, and
// At(3, 0) or At(0, -1) give nullptr.
ResultGrid::Cell* ResultGrid::At(int row, int column) {
    if (row < 0 || column < 0 || row >= static_cast<int>(rows_.size()) || column >= columns_) return nullptr;
    return &rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

// Shares the bounds check with the non-const overload; the cast only lets it reuse that code, and
// nothing is written.
const ResultGrid::Cell* ResultGrid::At(int row, int column) const {
    return const_cast<ResultGrid*>(this)->At(row, column);
}

void ResultGrid::Clear() {
    {
        std::lock_guard lock(mutex_);
        // Resets the text and background of every cell but keeps the row and column counts, widths
        // and alignments.
        for (auto& row : rows_) std::fill(row.begin(), row.end(), Cell{});
    }
    Notify();
}

int ResultGrid::GetRows() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

// No lock is needed: columns_, fixedRows_ and fixedColumns_ are only set in the constructor.
int ResultGrid::GetColumns() const {
    return columns_;
}

int ResultGrid::GetFixedRows() const {
    return fixedRows_;
}

int ResultGrid::GetFixedColumns() const {
    return fixedColumns_;
}

void ResultGrid::SetRows(int rows) {
    {
        std::lock_guard lock(mutex_);
        // Shrinking drops the last rows with their text and colours; growing appends rows of
        // columns_ empty cells. Example: a 5-row grid after SetRows(3) keeps rows 0 to 2, and
        // after SetRows(6) gains empty rows 3 to 5.
        rows_.resize(static_cast<size_t>(std::max(rows, 0)),
                     std::vector<Cell>(static_cast<size_t>(columns_)));
    }
    Notify();
}

void ResultGrid::InsertRow(int at) {
    {
        std::lock_guard lock(mutex_);
        // at may equal the row count, which appends. The grid gains one row, unlike RemoveRow,
        // which keeps the count.
        if (at < 0 || at > static_cast<int>(rows_.size())) return;
        rows_.insert(rows_.begin() + at, std::vector<Cell>(static_cast<size_t>(columns_)));
    }
    Notify();
}

void ResultGrid::RemoveRow(int at) {
    {
        std::lock_guard lock(mutex_);
        if (at < 0 || at >= static_cast<int>(rows_.size())) return;
        rows_.erase(rows_.begin() + at);
        // Appending an empty row keeps the count: removing row 1 of 5 moves rows 2 to 4 up to 1 to
        // 3 and leaves an empty row 4.
        rows_.emplace_back(static_cast<size_t>(columns_));
    }
    Notify();
}

void ResultGrid::SetColWidth(int column, int twips) {
    // Notifies only when the column exists.
    if (SetColumnValue(mutex_, columns_, widths_, column, twips)) Notify();
}

int ResultGrid::GetColWidth(int column) const {
    return ColumnValue(mutex_, columns_, widths_, column);
}

void ResultGrid::SetColAlignment(int column, int code) {
    if (SetColumnValue(mutex_, columns_, alignments_, column, code)) Notify();
}

int ResultGrid::GetColAlignment(int column) const {
    return ColumnValue(mutex_, columns_, alignments_, column);
}

bool ResultGrid::SetTextMatrix(int row, int column, const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        // A cell outside the grid leaves everything unchanged, returns false and sends no notice.
        Cell* cell = At(row, column);
        if (!cell) return false;
        cell->text = text;
    }
    Notify();
    return true;
}

std::string ResultGrid::GetTextMatrix(int row, int column) const {
    std::lock_guard lock(mutex_);
    const Cell* cell = At(row, column);
    return cell ? cell->text : std::string();
}

void ResultGrid::SetRow(int row) {
    std::lock_guard lock(mutex_);
    // Stored without a bounds check or notice; a position outside the grid makes SetCellBackColor
    // do nothing.
    row_ = row;
}

void ResultGrid::SetCol(int column) {
    std::lock_guard lock(mutex_);
    column_ = column;
}

int ResultGrid::GetRow() const {
    std::lock_guard lock(mutex_);
    return row_;
}

int ResultGrid::GetCol() const {
    std::lock_guard lock(mutex_);
    return column_;
}

void ResultGrid::SetCellBackColor(Colour colour) {
    {
        std::lock_guard lock(mutex_);
        // Nothing changes and nothing is notified when the current cell lies outside the grid.
        Cell* cell = At(row_, column_);
        if (!cell) return;
        cell->background = colour;
    }
    Notify();
}

std::optional<Colour> ResultGrid::GetCellBackColor(int row, int column) const {
    std::lock_guard lock(mutex_);
    const Cell* cell = At(row, column);
    // nullopt both for a cell outside the grid and for one not coloured since construction or the
    // last Clear.
    return cell ? cell->background : std::nullopt;
}

void ResultGrid::SetTopRow(int row) {
    {
        std::lock_guard lock(mutex_);
        // Stored as given, without a range check.
        topRow_ = row;
    }
    Notify();
}

int ResultGrid::GetTopRow() const {
    std::lock_guard lock(mutex_);
    return topRow_;
}

void ResultGrid::SelectByUser(int row, int column) {
    // Moves the current cell without notifying.
    std::lock_guard lock(mutex_);
    row_ = row;
    column_ = column;
}

void ResultGrid::DoubleClickByUser(int row, int column) {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        row_ = row;
        column_ = column;
        // The handler is copied under the lock and run after the lock is released, so it may call
        // back into the grid, which locks mutex_ again. A handler replaced meanwhile by OnDblClick
        // does not affect this call.
        handler = dblClick_;
    }
    if (handler) handler();
}

void ResultGrid::OnDblClick(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    dblClick_ = std::move(handler);
}

}  // namespace ui
