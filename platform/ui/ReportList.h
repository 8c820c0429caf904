#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Colour.h"
#include "platform/ui/Observable.h"

namespace ui {

// A list view in report mode: named columns, rows of cells inserted at the top (beyond a largest count, when
// one is given, the oldest rows leave at the bottom), each row painted by its position from the top at the
// moment of painting (even rows one colour, odd rows another).
// A row keeps its id while later rows push it down, so a writer sets the cells of its own row however
// many rows others insert meanwhile.
class ReportList : public Observable {
public:
    using RowId = uint64_t;

    struct Look {
        Colour evenRows = 0xFFFFFF;
        Colour oddRows = 0xFFFFFF;
    };

    // maxRows 0: rows are never removed.
    ReportList(std::vector<std::string> columns, Look look, size_t maxRows = 0);

    const std::vector<std::string>& Columns() const { return columns_; }
    Look GetLook() const { return look_; }

    // Inserts a row at the top with the given cells (missing ones empty, extra ones ignored).
    RowId InsertRow(std::vector<std::string> cells);
    // Sets cells (column, text) of a row as one change; false, with nothing set, when the row or a column
    // does not exist.
    bool SetCells(RowId row, const std::vector<std::pair<int, std::string>>& cells);

    int GetCount() const;
    // The cells of the row at index (0: the top); nothing outside the rows.
    std::optional<std::vector<std::string>> GetRow(int index) const;
    std::optional<std::vector<std::string>> GetRowById(RowId row) const;
    // The background of the row at index.
    Colour RowColour(int index) const { return index % 2 == 0 ? look_.evenRows : look_.oddRows; }

private:
    struct Row {
        RowId id;
        std::vector<std::string> cells;
    };
    // The row with the id in rows (under mutex_), or nullptr.
    template <class Rows>
    static auto* Find(Rows& rows, RowId row);

    const std::vector<std::string> columns_;
    const Look look_;
    const size_t maxRows_;
    mutable std::mutex mutex_;
    std::deque<Row> rows_;  // the oldest first: index i from the top is rows_[size - 1 - i]
    RowId next_ = 1;
};

}  // namespace ui
