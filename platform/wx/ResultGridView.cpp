/*
 * Shows a result grid model in a wxGrid through a table that reads cells when drawn, shifting each
 * row past the model's fixed rows; the model's row 0 gives the column labels. Sync runs at
 * construction and after model changes through RefreshLater: it reports rows that came or went,
 * copies column widths, scrolls to the model's top row and repaints. Selections and double-clicks
 * go back with the fixed rows added again.
 */
#include "platform/wx/ResultGridView.h"

namespace wxui {

namespace {

// The model's column widths are divided by this, so a width of 1500 becomes 100 pixels.
constexpr int kTwipsPerPixel = 15;

// The model's rows below its fixed ones, read on demand so a grid of thousands of rows costs nothing.
class ModelTable : public wxGridTableBase {
public:
    // The fixed-row count is read once, here; the view's event handlers ask the model each time.
    explicit ModelTable(ui::ResultGrid& grid) : grid_(grid), fixed_(grid.GetFixedRows()) {}
    // Clamped so that a model with fewer rows than fixed ones shows none.
    int GetNumberRows() override { return std::max(grid_.GetRows() - fixed_, 0); }
    int GetNumberCols() override { return grid_.GetColumns(); }
    wxString GetValue(int row, int column) override {
        return wxString::FromUTF8(grid_.GetTextMatrix(row + fixed_, column));
    }
    void SetValue(int, int, const wxString&) override {}
    wxString GetColLabelValue(int column) override {
        return wxString::FromUTF8(grid_.GetTextMatrix(0, column));
    }
    // A new attribute on each call, released by the grid; the model's colour wins, else fixed
    // columns are grey.
    wxGridCellAttr* GetAttr(int row, int column, wxGridCellAttr::wxAttrKind) override {
        auto* attr = new wxGridCellAttr;
        attr->SetAlignment(wxALIGN_RIGHT, wxALIGN_TOP);
        attr->SetReadOnly();
        if (auto colour = grid_.GetCellBackColor(row + fixed_, column)) {
            attr->SetBackgroundColour(
                wxColour(ui::RedOf(*colour), ui::GreenOf(*colour), ui::BlueOf(*colour)));
        } else if (column < grid_.GetFixedColumns()) {
            attr->SetBackgroundColour(wxColour(236, 236, 236));
        }
        return attr;
    }

private:
    ui::ResultGrid& grid_;
    const int fixed_;
};

}  // namespace

ResultGridView::ResultGridView(wxWindow* parent, ui::ResultGrid& grid, const wxPoint& position,
                               const wxSize& size)
    : wxGrid(parent, wxID_ANY, position, size), grid_(grid) {
    // The grid owns the table. Rows are counted now so the first Sync reports none as appended.
    SetTable(new ModelTable(grid_), true, wxGridSelectRows);
    shownRows_ = GetNumberRows();
    HideRowLabels();
    EnableEditing(false);
    SetDefaultCellFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
    Bind(wxEVT_GRID_SELECT_CELL, [this](wxGridEvent& event) {
        // Grid row 0 with 2 fixed rows is model row 2. Skip lets the grid move its cursor.
        grid_.SelectByUser(event.GetRow() + grid_.GetFixedRows(), event.GetCol());
        event.Skip();
    });
    Bind(wxEVT_GRID_CELL_LEFT_DCLICK, [this](wxGridEvent& event) {
        grid_.DoubleClickByUser(event.GetRow() + grid_.GetFixedRows(), event.GetCol());
    });
    refresh_ = std::make_unique<RefreshLater>(this, grid_, [this] { Sync(); });
    Sync();
}

void ResultGridView::Sync() {
    const int rows = GetTable()->GetNumberRows();
    // A grid over a table learns of new or lost rows only through these messages: from 10 rows
    // shown to 7, three are deleted starting at row 7.
    if (rows > shownRows_) {
        wxGridTableMessage appended(GetTable(), wxGRIDTABLE_NOTIFY_ROWS_APPENDED, rows - shownRows_);
        ProcessTableMessage(appended);
    } else if (rows < shownRows_) {
        wxGridTableMessage deleted(GetTable(), wxGRIDTABLE_NOTIFY_ROWS_DELETED, rows, shownRows_ - rows);
        ProcessTableMessage(deleted);
    }
    shownRows_ = rows;
    for (int column = 0; column < grid_.GetColumns(); ++column) {
        const int width = grid_.GetColWidth(column) / kTwipsPerPixel;
        if (width > 0 && GetColSize(column) != width) SetColSize(column, width);
    }
    const int top = grid_.GetTopRow() - grid_.GetFixedRows();
    // Scrolls only when the model's top row changes and lies within the rows, so the user's own
    // scrolling stands until then.
    if (top != shownTopRow_ && top >= 0 && top < rows) {
        shownTopRow_ = top;
        int unitX = 0, unitY = 0;
        GetScrollPixelsPerUnit(&unitX, &unitY);
        if (unitY > 0) Scroll(-1, CellToRect(top, 0).GetY() / unitY);
    }
    ForceRefresh();
}

}  // namespace wxui
