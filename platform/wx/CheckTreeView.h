#pragma once

#include <wx/menu.h>
#include <wx/treectrl.h>

#include <cstdint>
#include <map>
#include <memory>

#include "platform/ui/CheckTree.h"
#include "platform/ui/PopupMenu.h"
#include "platform/wx/RefreshLater.h"

namespace wxui {

// A tree control over a check-box tree model: the model's top items as the tree's first level (under a
// hidden root), check boxes as state images, bold items, expanded items and the selection as the model
// holds them. A click on an item or on its check box goes to the model, which flips the box; the right
// button shows the context menu model, whose choice goes back to it.
class CheckTreeView : public wxTreeCtrl {
public:
    // contextMenu may be null: no context menu.
    CheckTreeView(wxWindow* parent, ui::CheckTree& tree, ui::PopupMenu* contextMenu, const wxPoint& position,
                  const wxSize& size);

    // The control's item showing a model item; not ok when it is not shown.
    wxTreeItemId ItemOf(ui::TreeItem item) const;
    // The context menu as it pops up: the model's items with their ids.
    std::unique_ptr<wxMenu> MakeContextMenu() const;

private:
    static constexpr int kUnchecked = 0, kChecked = 1;
    void Sync();
    void Rebuild();
    ui::TreeItem ModelItemOf(const wxTreeItemId& item) const;
    void OnLeftDown(wxMouseEvent& event);

    ui::CheckTree& tree_;
    ui::PopupMenu* contextMenu_;
    uint64_t shownRevision_ = ~uint64_t{0};
    std::map<ui::TreeItem, wxTreeItemId> shown_;
    std::unique_ptr<RefreshLater> refresh_;
};

}  // namespace wxui
