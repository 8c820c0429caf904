/*
 * Shows a check-box tree model in a wxTreeCtrl and sends a person's clicks and menu choices back
 * to the model. Sync is the one path from model to control: it rebuilds every control item when
 * the model's revision differs from the one last shown, then copies labels, boxes, boldness,
 * expansion and selection, changing only what differs. shown_ maps model items to control items,
 * and each control item carries its model handle back through ModelItem. Sync runs once at
 * construction and again through RefreshLater.
 */
#include "platform/wx/CheckTreeView.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>

namespace wxui {

namespace {

// Side in pixels of the square state images; the box is drawn inside with a 1-pixel margin, as a
// 14 by 14 rectangle at (1, 1).
constexpr int kBoxSide = 16;

// The model's handle of a control item.
struct ModelItem : wxTreeItemData {
    // Attached to every appended control item, so that ModelItemOf can turn a control item back
    // into the model's handle.
    explicit ModelItem(ui::TreeItem item) : item(item) {}
    ui::TreeItem item;
};

wxBitmap CheckBoxImage(wxWindow* window, bool checked) {
    wxBitmap bitmap(kBoxSide, kBoxSide);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    wxRendererNative::Get().DrawCheckBox(window, dc, wxRect(1, 1, kBoxSide - 2, kBoxSide - 2),
                                         checked ? static_cast<int>(wxCONTROL_CHECKED) : 0);
    // Deselecting the bitmap from the memory DC finishes the drawing before the bitmap is
    // returned.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

}  // namespace

CheckTreeView::CheckTreeView(wxWindow* parent, ui::CheckTree& tree, ui::PopupMenu* contextMenu,
                             const wxPoint& position, const wxSize& size)
    : wxTreeCtrl(parent, wxID_ANY, position, size,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE),
      tree_(tree),
      contextMenu_(contextMenu) {
    // The best size fits every label, not only those of the last items.
    SetQuickBestSize(false);
    // The order of the Add calls fixes the image indices: 0 is unchecked and 1 is checked,
    // matching kUnchecked and kChecked in Sync.
    auto* boxes = new wxImageList(kBoxSide, kBoxSide, false, 2);
    boxes->Add(CheckBoxImage(this, false));
    boxes->Add(CheckBoxImage(this, true));
    AssignStateImageList(boxes);

    Bind(wxEVT_LEFT_DOWN, &CheckTreeView::OnLeftDown, this);
    // A click on the box itself arrives here and passes true to ClickByUser; a click on the label
    // passes false, from OnLeftDown.
    Bind(wxEVT_TREE_STATE_IMAGE_CLICK, [this](wxTreeEvent& event) {
        if (const ui::TreeItem item = ModelItemOf(event.GetItem())) tree_.ClickByUser(item, true);
    });
    Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
        if (!contextMenu_) return;
        // The menu is built afresh from the model each time and is deleted when PopupMenu returns.
        std::unique_ptr<wxMenu> menu = MakeContextMenu();
        PopupMenu(menu.get());
    });
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
        // Unknown ids, or any id when there is no menu model, are skipped so other handlers can
        // take them.
        if (!contextMenu_ || !contextMenu_->ChooseByUser(event.GetId())) event.Skip();
    });
    // refresh_ exists before the first Sync, so later model changes also reach Sync.
    refresh_ = std::make_unique<RefreshLater>(this, tree_, [this] { Sync(); });
    Sync();
}

wxTreeItemId CheckTreeView::ItemOf(ui::TreeItem item) const {
    const auto found = shown_.find(item);
    return found == shown_.end() ? wxTreeItemId() : found->second;
}

std::unique_ptr<wxMenu> CheckTreeView::MakeContextMenu() const {
    auto menu = std::make_unique<wxMenu>();
    if (contextMenu_) {
        for (const auto& item : contextMenu_->GetItems())
            menu->Append(item.id, wxString::FromUTF8(item.label));
    }
    return menu;
}

ui::TreeItem CheckTreeView::ModelItemOf(const wxTreeItemId& item) const {
    if (!item.IsOk()) return ui::kNoTreeItem;
    // The static_cast relies on every item with data being one Rebuild made with a ModelItem. The
    // hidden root has no data and maps to kNoTreeItem.
    const auto* data = static_cast<const ModelItem*>(GetItemData(item));
    return data ? data->item : ui::kNoTreeItem;
}

void CheckTreeView::OnLeftDown(wxMouseEvent& event) {
    int flags = 0;
    const wxTreeItemId item = HitTest(event.GetPosition(), flags);
    // A click on the box reaches the model through the state-image event the control sends.
    if ((flags & (wxTREE_HITTEST_ONITEMLABEL | wxTREE_HITTEST_ONITEMICON)) != 0) {
        if (const ui::TreeItem modelItem = ModelItemOf(item)) tree_.ClickByUser(modelItem, false);
    }
    // Skipping the event keeps the control's own click handling, such as selection.
    event.Skip();
}

void CheckTreeView::Rebuild() {
    DeleteAllItems();
    shown_.clear();
    const wxTreeItemId root = AddRoot(wxString());
    // A parent must come before its children in GetItems; an item whose parent is not yet in
    // shown_ is placed at the top level under the hidden root.
    for (const auto& state : tree_.GetItems()) {
        const auto parent = shown_.find(state.parent);
        const wxTreeItemId under = parent == shown_.end() ? root : parent->second;
        shown_[state.item] =
            AppendItem(under, wxString::FromUTF8(state.label), -1, -1, new ModelItem(state.item));
    }
}

void CheckTreeView::Sync() {
    const uint64_t revision = tree_.GetRevision();
    // shownRevision_ starts with all bits set, so the first Sync rebuilds unless the model reports
    // that same value.
    if (revision != shownRevision_) {
        shownRevision_ = revision;
        Rebuild();
    }
    for (const auto& state : tree_.GetItems()) {
        const wxTreeItemId item = ItemOf(state.item);
        if (!item.IsOk()) continue;
        const wxString label = wxString::FromUTF8(state.label);
        if (GetItemText(item) != label) SetItemText(item, label);
        const int box = state.checked ? kChecked : kUnchecked;
        if (GetItemState(item) != box) SetItemState(item, box);
        if (IsBold(item) != state.bold) SetItemBold(item, state.bold);
        // Items are only ever expanded here, never collapsed, so a collapse made by a person
        // stays.
        if (state.expanded && !IsExpanded(item)) Expand(item);
    }
    const wxTreeItemId selected = ItemOf(tree_.GetSelectedItem());
    // When the model's selection is not shown, for example kNoTreeItem, the control's current
    // selection is left as it is.
    if (selected.IsOk() && GetSelection() != selected) SelectItem(selected);
}

}  // namespace wxui
