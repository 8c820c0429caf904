#pragma once

#include <wx/listctrl.h>

#include <memory>
#include <vector>

#include "platform/ui/ReportList.h"
#include "platform/wx/RefreshLater.h"

namespace wxui {

// A report-mode list view of a report list model: its columns sized to their headers and contents, rows
// painted in the model's colours by their position from the top.
class ReportListView : public wxListCtrl {
public:
    ReportListView(wxWindow* parent, ui::ReportList& list, const wxPoint& position, const wxSize& size);

private:
    wxString OnGetItemText(long item, long column) const override;
    wxItemAttr* OnGetItemAttr(long item) const override;
    void Sync();

    static constexpr int kRemeasured = 8;

    ui::ReportList& list_;
    mutable wxItemAttr attr_;
    std::vector<int> widths_;
    int shown_ = 0;
    std::unique_ptr<RefreshLater> refresh_;
};

}  // namespace wxui
