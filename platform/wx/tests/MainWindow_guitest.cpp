// The main window over its models on a private Xvfb display: the title bar following its model, and the
// procedure pane's drop-down list over its check-box tree with the ids the program's handlers know.

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/frame.h>

#include <string>
#include <vector>

#include "platform/wx/CheckTreeView.h"
#include "platform/wx/MainWindow.h"
#include "testsupport/wx/WxTestScreen.h"

namespace {

// Collects a choice control's entries as UTF-8 strings so they can be compared with std::string
// vectors.
std::vector<std::string> Entries(const wxChoice& choice) {
    std::vector<std::string> entries;
    for (const wxString& entry : choice.GetStrings()) entries.push_back(entry.utf8_string());
    return entries;
}

class MainWindowTest : public ::testing::Test {
protected:
    // Every model the frame spec points to is a fixture member, so each one outlives the window
    // until TearDown closes it.
    void SetUp() override {
        tabs.AddTab("Result");
        combo.InsertString(0, "Global Setting");
        title.Set("Untitled - Talmera4");
        procedures.InsertString(0, "None");
        const ui::TreeItem search = tree.InsertItem(ui::kNoTreeItem, "Search", 0);
        step = tree.InsertItem(search, "Hole Search", 1);
        tree.SetCheck(step, true);
        tree.Expand(search);
        menu.AppendItem(1044, "Reload");
        wxui::FrameSpec spec;
        spec.title = &title;
        spec.log = {"Log Window", &tabs, {&list}};
        spec.properties = {"Function Property", &combo, &grid};
        // The procedure pane takes the drop-down's model, the check-box tree and the tree's
        // context menu.
        spec.procedure = {"Procedure", &procedures, &tree, &menu};
        window = wxui::NewMainWindow(spec);
        window->Show();
        // Lets the window's first queued updates run before any test looks at it.
        wxtest::RunPendingUi();
    }
    void TearDown() override { wxtest::Close(window); }

    ui::WindowTitle title;
    ui::TabControl tabs;
    ui::ColorListBox list;
    ui::ComboBox combo;
    ui::PropertyGrid grid;
    ui::ComboBox procedures;
    ui::CheckTree tree;
    ui::PopupMenu menu;
    ui::TreeItem step = ui::kNoTreeItem;
    wxFrame* window = nullptr;
};

TEST_F(MainWindowTest, TheTitleBarFollowsItsModel) {
    EXPECT_EQ(window->GetTitle().utf8_string(), "Untitled - Talmera4");
    title.Set("a.dat - Talmera4");
    wxtest::RunPendingUi();
    EXPECT_EQ(window->GetTitle().utf8_string(), "a.dat - Talmera4");
}

TEST_F(MainWindowTest, TheProcedurePaneShowsItsListOverItsTreeAndPassesChoicesOn) {
    // Both are found by id within the window; the dynamic_cast yields null if a window of another
    // kind carries the id, which the ASSERTs then catch.
    auto* choice = dynamic_cast<wxChoice*>(wxWindow::FindWindowById(103, window));
    auto* view = dynamic_cast<wxui::CheckTreeView*>(wxWindow::FindWindowById(105, window));
    ASSERT_NE(choice, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Entries(*choice), std::vector<std::string>{"None"});
    // The model holds an entry but no current selection, so the list shows nothing selected.
    EXPECT_EQ(choice->GetSelection(), wxNOT_FOUND);
    EXPECT_LT(choice->GetScreenPosition().y, view->GetScreenPosition().y) << "the list sits above the tree";
    // Both have the pane's width, but the tree is two pixels narrower than the list.
    EXPECT_EQ(view->GetSize().x, choice->GetSize().x - 2) << "both span the pane, the tree within a margin";
    const wxTreeItemId item = view->ItemOf(step);
    ASSERT_TRUE(item.IsOk());
    EXPECT_EQ(view->GetItemText(item).utf8_string(), "Hole Search");
    EXPECT_EQ(view->GetItemState(item), 1);
    EXPECT_EQ(view->MakeContextMenu()->FindItemByPosition(0)->GetItemLabelText().utf8_string(), "Reload");

    // Replacing the model's strings and selection reaches the list only after the pending UI work
    // runs.
    procedures.ResetContent();
    procedures.InsertString(0, "00 Collect");
    procedures.InsertString(1, "01 Square");
    procedures.SetCurSel(0);
    wxtest::RunPendingUi();
    EXPECT_EQ(Entries(*choice), (std::vector<std::string>{"00 Collect", "01 Square"}));
    EXPECT_EQ(choice->GetSelection(), 0);

    std::vector<int> chosen;
    procedures.OnSelectionChange([&](int selection) { chosen.push_back(selection); });
    // SetSelection sends no event of its own, so the test sends the wxEVT_CHOICE that a person's
    // pick would bring.
    choice->SetSelection(1);
    wxCommandEvent pick(wxEVT_CHOICE, choice->GetId());
    pick.SetInt(1);
    pick.SetEventObject(choice);
    choice->GetEventHandler()->ProcessEvent(pick);
    EXPECT_EQ(chosen, std::vector<int>{1});
    // The view's handler both calls the model's selection callback and records the new selection
    // in the model.
    EXPECT_EQ(procedures.GetCurSel(), 1);
}

}  // namespace
