#include "platform/wx/ReportListView.h"

#include <algorithm>

namespace wxui {

ReportListView::ReportListView(wxWindow* parent, ui::ReportList& list, const wxPoint& position,
                               const wxSize& size)
    : wxListCtrl(parent, wxID_ANY, position, size, wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES),
      list_(list) {
    const auto& columns = list.Columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        AppendColumn(wxString::FromUTF8(columns[i]), wxLIST_FORMAT_LEFT);
        widths_.push_back(GetTextExtent(wxString::FromUTF8(columns[i])).x + 16);
    }
    refresh_ = std::make_unique<RefreshLater>(this, list, [this] { Sync(); });
    Sync();
}

void ReportListView::Sync() {
    const int count = list_.GetCount();
    // Each column as wide as its header or its widest cell: the rows new since the last sync are measured,
    // and the top few again, since a request's row is finished after others may have come above it.
    const int measured = std::min(count, count - shown_ + kRemeasured);
    for (int i = 0; i < measured; ++i) {
        const auto row = list_.GetRow(i);
        for (size_t column = 0; row && column < row->size() && column < widths_.size(); ++column)
            widths_[column] =
                std::max(widths_[column], GetTextExtent(wxString::FromUTF8((*row)[column])).x + 16);
    }
    for (size_t column = 0; column < widths_.size(); ++column)
        SetColumnWidth(static_cast<int>(column), widths_[column]);
    shown_ = count;
    SetItemCount(count);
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
