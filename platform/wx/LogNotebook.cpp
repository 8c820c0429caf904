/*
 * Shows one coloured-list page per ColorListBox in an AUI notebook, naming page i by the tab
 * model's name for tab i. A page change in the notebook is passed to the model. When the model
 * changes, RefreshLater runs Sync, which selects the model's active tab.
 */
#include "platform/wx/LogNotebook.h"

#include "platform/wx/ColorListView.h"

namespace wxui {

LogNotebook::LogNotebook(wxWindow* parent, ui::TabControl& tabs, const std::vector<ui::ColorListBox*>& lists)
    : wxAuiNotebook(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                    wxAUI_NB_BOTTOM | wxAUI_NB_TAB_SPLIT | wxAUI_NB_TAB_MOVE | wxAUI_NB_SCROLL_BUTTONS),
      tabs_(tabs) {
    for (size_t i = 0; i < lists.size(); ++i) {
        AddPage(new ColorListView(this, *lists[i]),
                wxString::FromUTF8(tabs_.GetTabName(static_cast<int>(i))));
    }
    Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [this](wxAuiNotebookEvent& event) {
        tabs_.SetActiveTab(event.GetSelection());
        event.Skip();
    });
    refresh_ = std::make_unique<RefreshLater>(this, tabs_, [this] { Sync(); });
    Sync();
}

void LogNotebook::Sync() {
    int active = tabs_.GetActiveTab();
    // An active tab outside the page range, such as -1, is ignored. The notebook is left alone
    // when that tab is already selected.
    if (active >= 0 && active < static_cast<int>(GetPageCount()) && GetSelection() != active) {
        SetSelection(static_cast<size_t>(active));
    }
}

}  // namespace wxui
