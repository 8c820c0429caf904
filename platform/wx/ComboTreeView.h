#pragma once

#include <wx/panel.h>

#include "platform/ui/CheckTree.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/PopupMenu.h"

namespace wxui {

class CheckTreeView;
class ComboView;

// A drop-down list over a check-box tree with its context menu: the list across the top, the tree below it
// with a margin of one pixel. The controls carry the ids given.
class ComboTreeView : public wxPanel {
public:
    ComboTreeView(wxWindow* parent, ui::ComboBox& combo, wxWindowID comboId, ui::CheckTree& tree,
                  wxWindowID treeId, ui::PopupMenu* contextMenu);

    ComboView* Combo() const { return combo_; }
    CheckTreeView* Tree() const { return tree_; }

private:
    ComboView* combo_;
    CheckTreeView* tree_;
};

}  // namespace wxui
