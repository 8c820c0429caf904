#include "platform/wx/ReportListView.h"

#include <algorithm>

namespace wxui {

ReportListView::ReportListView(wxWindow* parent, ui::ReportList& list, const wxPoint& position,
                               const wxSize& size)
    : wxListCtrl(parent, wxID_ANY, position, size, wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES),
      list_(list) {
    const auto& columns = list.Columns();
    for (size_t i = 0; i < columns.size(); ++i)
        AppendColumn(wxString::FromUTF8(columns[i]), wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE_USEHEADER);
    refresh_ = std::make_unique<RefreshLater>(this, list, [this] { Sync(); });
    Sync();
}

void ReportListView::Sync() {
    SetItemCount(list_.GetCount());
    // Each column as wide as its header or the widest cell of the top row, whichever is wider.
    const auto top = list_.GetRow(0);
    for (int column = 0; column < GetColumnCount(); ++column) {
        int width = GetTextExtent(wxString::FromUTF8(list_.Columns()[static_cast<size_t>(column)])).x;
        if (top)
            width = std::max(width, GetTextExtent(wxString::FromUTF8((*top)[static_cast<size_t>(column)])).x);
        SetColumnWidth(column, width + 16);
    }
    Refresh();
}

wxString ReportListView::OnGetItemText(long item, long column) const {
    auto row = list_.GetRow(static_cast<int>(item));
    if (!row || column < 0 || static_cast<size_t>(column) >= row->size()) return {};
    return wxString::FromUTF8((*row)[static_cast<size_t>(column)]);
}

wxItemAttr* ReportListView::OnGetItemAttr(long item) const {
    const ui::Colour colour = list_.RowColour(static_cast<int>(item));
    attr_.SetBackgroundColour(wxColour(ui::RedOf(colour), ui::GreenOf(colour), ui::BlueOf(colour)));
    return &attr_;
}

}  // namespace wxui
