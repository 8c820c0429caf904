/*
 * Lays out a ComboView across the top of a panel and a CheckTreeView under it, filling the rest.
 * The tree gets the given id after it is created, because its constructor takes none.
 */
#include "platform/wx/ComboTreeView.h"

#include <wx/sizer.h>

#include "platform/wx/CheckTreeView.h"
#include "platform/wx/ComboView.h"

namespace wxui {

ComboTreeView::ComboTreeView(wxWindow* parent, ui::ComboBox& combo, wxWindowID comboId, ui::CheckTree& tree,
                             wxWindowID treeId, ui::PopupMenu* contextMenu)
    : wxPanel(parent) {
    combo_ = new ComboView(this, comboId, combo);
    tree_ = new CheckTreeView(this, tree, contextMenu, wxDefaultPosition, wxDefaultSize);
    tree_->SetId(treeId);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(combo_, 0, wxEXPAND);
    column->Add(tree_, 1, wxEXPAND | wxALL, 1);
    SetSizer(column);
}

}  // namespace wxui
