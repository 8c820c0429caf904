#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Colour.h"
#include "platform/ui/Observable.h"

namespace ui {

// A table of text cells in the manner of a flex grid: fixed header rows and columns, column widths in
// twips and alignment codes, a current cell whose background can be coloured, the topmost scrolled
// row, the row a user selected and a double-click notification. Cells outside the grid read as empty
// and are not written.
class ResultGrid : public Observable {
public:
    ResultGrid(int rows, int columns, int fixedRows = 1, int fixedColumns = 1);

    // Empties every cell and removes every colour; sizes stay.
    void Clear();
    int GetRows() const;
    int GetColumns() const;
    int GetFixedRows() const;
    int GetFixedColumns() const;
    // Grows or shrinks the grid; new rows are empty.
    void SetRows(int rows);
    // Moves the rows from `at` down by one and empties row `at`.
    void InsertRow(int at);
    // Removes row `at`: the rows below it move up by one and an empty row ends the grid; sizes stay.
    void RemoveRow(int at);

    void SetColWidth(int column, int twips);
    int GetColWidth(int column) const;
    void SetColAlignment(int column, int code);
    int GetColAlignment(int column) const;

    bool SetTextMatrix(int row, int column, const std::string& text);
    std::string GetTextMatrix(int row, int column) const;

    // The current cell, which SetCellBackColor colours.
    void SetRow(int row);
    void SetCol(int column);
    int GetRow() const;
    int GetCol() const;
    void SetCellBackColor(Colour colour);
    std::optional<Colour> GetCellBackColor(int row, int column) const;

    void SetTopRow(int row);
    int GetTopRow() const;

    // A user clicked a cell: it becomes the current cell.
    void SelectByUser(int row, int column);
    // A user double-clicked: the owner's handler runs on the calling thread.
    void DoubleClickByUser(int row, int column);
    void OnDblClick(std::function<void()> handler);

private:
    struct Cell {
        std::string text;
        std::optional<Colour> background;
    };
    Cell* At(int row, int column);
    const Cell* At(int row, int column) const;

    mutable std::mutex mutex_;
    int columns_, fixedRows_, fixedColumns_;
    std::vector<std::vector<Cell>> rows_;
    std::vector<int> widths_, alignments_;
    int row_ = 0, column_ = 0, topRow_ = 0;
    std::function<void()> dblClick_;
};

}  // namespace ui
