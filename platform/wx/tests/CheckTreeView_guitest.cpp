// The check-box tree's view on a private Xvfb display: the model shown, clicks on items and boxes sent back
// to the model, and the context menu's choice.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/wx/CheckTreeView.h"
#include "testsupport/wx/WxTestScreen.h"

namespace {

using wxui::CheckTreeView;

// Builds the model before the view exists: Search with two children and Focus at the top level,
// both bold, camera checked, Search expanded, and a one-entry context menu. The view's first build
// must therefore show all of this.
class CheckTreeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        search = tree.InsertItem(ui::kNoTreeItem, "Search", 0);
        camera = tree.InsertItem(search, "EM Camera", 1);
        sleep = tree.InsertItem(search, "Sleep 100ms", 2);
        focus = tree.InsertItem(ui::kNoTreeItem, "Focus", 1000);
        tree.SetBold(search, true);
        tree.SetBold(focus, true);
        tree.SetCheck(camera, true);
        tree.Expand(search);
        menu.AppendItem(1044, "Reload");
        frame = wxtest::ShowFrame([&](wxFrame* window, wxSizer* column) {
            view = new CheckTreeView(window, tree, &menu, wxDefaultPosition, wxSize(300, 400));
            column->Add(view, 1, wxEXPAND);
        });
    }
    void TearDown() override {
        if (frame) wxtest::Close(frame);
    }

    ui::CheckTree tree;
    ui::PopupMenu menu;
    // Handles returned by InsertItem; they stay 0 until SetUp runs.
    ui::TreeItem search = 0, camera = 0, sleep = 0, focus = 0;
    wxFrame* frame = nullptr;
    CheckTreeView* view = nullptr;
};

TEST_F(CheckTreeViewTest, ShowsTheModelsItemsBoxesAndLooks) {
    const wxTreeItemId root = view->GetRootItem();
    ASSERT_TRUE(root.IsOk());
    // With false only direct children count (Search and Focus), with true the whole subtree (four
    // items).
    EXPECT_EQ(view->GetChildrenCount(root, false), 2u);
    EXPECT_EQ(view->GetChildrenCount(root, true), 4u);
    struct Expected {
        ui::TreeItem item;
        const char* label;
        int box;
        bool bold;
    };
    const Expected expected[] = {{search, "Search", 0, true},
                                 {camera, "EM Camera", 1, false},
                                 {sleep, "Sleep 100ms", 0, false},
                                 {focus, "Focus", 0, true}};
    for (const auto& e : expected) {
        const wxTreeItemId item = view->ItemOf(e.item);
        ASSERT_TRUE(item.IsOk()) << e.label;
        EXPECT_EQ(view->GetItemText(item).utf8_string(), e.label);
        // The item state stands for the box: 1 checked, 0 not; camera is the only item checked in
        // SetUp.
        EXPECT_EQ(view->GetItemState(item), e.box) << e.label;
        EXPECT_EQ(view->IsBold(item), e.bold) << e.label;
    }
    EXPECT_EQ(view->GetItemParent(view->ItemOf(sleep)), view->ItemOf(search));
    EXPECT_TRUE(view->IsExpanded(view->ItemOf(search)));

    // Model changes made after the view is built reach it only once the pending UI work has run.
    tree.SetCheck(sleep, true);
    tree.SelectItem(sleep);
    wxtest::RunPendingUi();
    EXPECT_EQ(view->GetItemState(view->ItemOf(sleep)), 1);
    EXPECT_EQ(view->GetSelection(), view->ItemOf(sleep));

    // Clearing and refilling the model rebuilds the view, so the old camera handle no longer maps
    // to any view item.
    tree.DeleteAllItems();
    const ui::TreeItem exposure = tree.InsertItem(ui::kNoTreeItem, "Exposure", 2000);
    wxtest::RunPendingUi();
    EXPECT_EQ(view->GetChildrenCount(view->GetRootItem(), true), 1u);
    EXPECT_EQ(view->GetItemText(view->ItemOf(exposure)).utf8_string(), "Exposure");
    EXPECT_FALSE(view->ItemOf(camera).IsOk());
}

// Presses the left button where the control's hit test gives flag on item; false when no such point.
bool ClickWhere(CheckTreeView* view, const wxTreeItemId& item, int flag) {
    wxRect rect;
    if (!view->GetBoundingRect(item, rect, false)) return false;
    const int y = rect.y + rect.height / 2;
    // Scans the row at the item's vertical centre until the hit test reports the wanted part, such
    // as the state icon for a box or the label for the text.
    for (int x = 0; x < view->GetClientSize().x; ++x) {
        int flags = 0;
        if (view->HitTest(wxPoint(x, y), flags) != item || (flags & flag) == 0) continue;
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetPosition(wxPoint(x, y));
        down.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(down);
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.SetPosition(wxPoint(x, y));
        up.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(up);
        // Runs the queued UI work, so the model's response to the click is in place when the
        // caller checks it.
        wxtest::RunPendingUi();
        return true;
    }
    return false;
}

TEST_F(CheckTreeViewTest, ClicksOnItemsAndBoxesGoToTheModel) {
    std::vector<std::pair<ui::TreeItem, bool>> clicks;
    tree.OnClick([&](ui::TreeItem item, bool onBox) { clicks.emplace_back(item, onBox); });

    ASSERT_TRUE(ClickWhere(view, view->ItemOf(sleep), wxTREE_HITTEST_ONITEMLABEL));
    // camera was checked in SetUp. After its box click the test expects it unchecked in both the
    // model and the view, while the label click on sleep checks nothing.
    ASSERT_TRUE(ClickWhere(view, view->ItemOf(camera), wxTREE_HITTEST_ONITEMSTATEICON));
    EXPECT_EQ(clicks, (std::vector<std::pair<ui::TreeItem, bool>>{{sleep, false}, {camera, true}}));
    EXPECT_FALSE(tree.GetItem(camera)->checked);
    EXPECT_FALSE(tree.GetItem(sleep)->checked);
    EXPECT_EQ(view->GetItemState(view->ItemOf(camera)), 0);
}

TEST_F(CheckTreeViewTest, TheContextMenuOffersTheModelsItemsAndPassesTheChoiceOn) {
    std::vector<int> chosen;
    menu.OnCommand([&](int id) { chosen.push_back(id); });
    // The menu is built from the model's entries, so it holds exactly the one Reload item.
    const std::unique_ptr<wxMenu> shown = view->MakeContextMenu();
    ASSERT_EQ(shown->GetMenuItemCount(), 1u);
    EXPECT_EQ(shown->FindItemByPosition(0)->GetId(), 1044);
    EXPECT_EQ(shown->FindItemByPosition(0)->GetItemLabelText().utf8_string(), "Reload");
    wxCommandEvent choice(wxEVT_MENU, 1044);
    view->GetEventHandler()->ProcessEvent(choice);
    // An id the model's menu lacks is not passed on, so only 1044 is recorded.
    wxCommandEvent other(wxEVT_MENU, 1045);
    view->GetEventHandler()->ProcessEvent(other);
    EXPECT_EQ(chosen, std::vector<int>{1044});
}

}  // namespace
