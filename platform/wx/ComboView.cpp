/*
 * Mirrors a combo box model in a wxChoice: Sync copies the entries and selection, and a person's
 * choice goes to SelectByUser.
 */
#include "platform/wx/ComboView.h"

namespace wxui {

ComboView::ComboView(wxWindow* parent, wxWindowID id, ui::ComboBox& combo)
    : wxChoice(parent, id), combo_(combo) {
    Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) { combo_.SelectByUser(event.GetSelection()); });
    refresh_ = std::make_unique<RefreshLater>(this, combo_, [this] { Sync(); });
    Sync();
}

void ComboView::Sync() {
    wxArrayString items;
    for (int i = 0; i < combo_.GetCount(); ++i) items.Add(wxString::FromUTF8(combo_.GetLBText(i)));
    // The whole list is replaced only when an entry differs, which avoids resetting it on every
    // refresh.
    if (items != GetStrings()) Set(items);
    SetSelection(combo_.GetCurSel());
}

}  // namespace wxui
