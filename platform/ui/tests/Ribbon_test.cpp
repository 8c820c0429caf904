/*
 * Tests for the ui::Ribbon and ui::StatusBar models. BuildSample lays out a main category, a work
 * category with two panels that repeat labels and share an edit id, and a quick-access bar. The
 * tests cover lookup by "Panel/Label" path and by id, edit text, Press with command and update
 * handlers, watcher notes versus the layout revision, recent-list replacement, and status bar
 * panes.
 */
#include "platform/ui/Ribbon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/StatusBar.h"

namespace {

using ui::RibbonElement;
using ui::RibbonPress;

// Two panels with repeating labels and edits sharing an id, as ribbons have them.
void BuildSample(ui::Ribbon& ribbon) {
    // Id 10 appears twice, as "E&xit" here and as "Exit" in the quick-access bar; the Style menu
    // holds ids 21 and 22.
    ribbon.SetMainCategory(
        {"File",
         "F",
         {{"File",
           {RibbonElement::Button(10, "E&xit"),
            RibbonElement::Menu("Style", "S",
                                {RibbonElement::Button(21, "Blue"), RibbonElement::Button(22, "Black")})}}}});
    // "Center" is in two panels with ids 1 and 2, and two edits share id 5: the first has an empty
    // label and width 40.
    ribbon.AddCategory(
        {"Work",
         "W",
         {{"Hole", {RibbonElement::Button(1, "Center"), RibbonElement::Separator()}},
          {"Beam",
           {RibbonElement::Button(2, "Center"), RibbonElement::Edit(5, "", 40, "10"),
            RibbonElement::Edit(5, "Again", 30, "second"), RibbonElement::CheckBox(6, "Flat")}}}});
    ribbon.SetQuickAccess({RibbonElement::Button(10, "Exit"), RibbonElement::Button(30, "Print")});
}

// The id is empty when the path should match nothing.
struct LookupCase {
    std::string path;
    std::optional<int> id;
};

TEST(RibbonModel, FindsElementsByPanelAndLabelFirstMatchFirst) {
    ui::Ribbon ribbon;
    BuildSample(ribbon);
    // Matching ignores case and the '&' marker. A menu name works as a panel, "Beam/" finds the
    // edit with the empty label, and an empty panel name reaches the quick-access bar. A bare
    // label, a label under the wrong panel, or an unknown panel finds nothing.
    const std::vector<LookupCase> cases = {
        {"Hole/Center", 1},
        {"Beam/Center", 2},
        {"beam/center", 2},
        {"File/Exit", 10},
        {"File/E&xit", 10},
        {"Style/Black", 22},
        {"Beam/", 5},
        {"Beam/Again", 5},
        {"/Print", 30},
        {"Center", std::nullopt},
        {"Hole/Flat", std::nullopt},
        {"Nowhere/Center", std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = ribbon.FindByPath(c.path);
        ASSERT_EQ(found.has_value(), c.id.has_value()) << c.path;
        if (found) {
            EXPECT_EQ(found->id, *c.id) << c.path;
        }
    }
}

TEST(RibbonModel, FindsElementsByIdFirstMatchFirst) {
    ui::Ribbon ribbon;
    BuildSample(ribbon);
    struct Case {
        int id;
        std::optional<std::string> label;
        std::optional<ui::RibbonElementKind> kind;
    };
    // Id 10 yields the main category's "E&xit" rather than the quick-access "Exit", and id 5
    // yields the first edit; ids 0 and 99 are absent.
    const std::vector<Case> cases = {
        {1, "Center", ui::RibbonElementKind::Button},
        {2, "Center", ui::RibbonElementKind::Button},
        {5, "", ui::RibbonElementKind::Edit},
        {10, "E&xit", ui::RibbonElementKind::Button},
        {22, "Black", ui::RibbonElementKind::Button},
        {30, "Print", ui::RibbonElementKind::Button},
        {6, "Flat", ui::RibbonElementKind::CheckBox},
        {0, std::nullopt, std::nullopt},
        {99, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = ribbon.FindById(c.id);
        ASSERT_EQ(found.has_value(), c.label.has_value()) << c.id;
        if (!found) continue;
        EXPECT_EQ(found->label, *c.label) << c.id;
        EXPECT_EQ(found->kind, *c.kind) << c.id;
    }
}

TEST(RibbonModel, EditTextIsTheFirstEditsWithTheId) {
    ui::Ribbon ribbon;
    BuildSample(ribbon);
    // Only the first edit with id 5 is read and changed; the second keeps "second", and the first
    // keeps width 40.
    EXPECT_EQ(ribbon.GetEditText(5), "10");
    EXPECT_TRUE(ribbon.SetEditText(5, "250"));
    EXPECT_EQ(ribbon.GetEditText(5), "250");
    EXPECT_EQ(ribbon.FindByPath("Beam/Again")->text, "second");
    EXPECT_EQ(ribbon.FindByPath("Beam/")->width, 40);
    // Buttons have no text to edit.
    EXPECT_FALSE(ribbon.GetEditText(1));
    EXPECT_FALSE(ribbon.SetEditText(1, "x"));
    EXPECT_FALSE(ribbon.SetEditText(99, "x"));
}

TEST(RibbonModel, PressRunsTheBoundHandlerOfAnEnabledCommand) {
    ui::Ribbon ribbon;
    BuildSample(ribbon);
    std::vector<int> ran;
    // Each handler records its id, so the test can check which presses ran and in what order.
    for (int id : {1, 2, 10, 22}) ribbon.OnCommand(id, [&ran, id] { ran.push_back(id); });
    bool allowExit = false;
    // While allowExit is false, the update handler disables id 10 even though it has a command
    // handler.
    ribbon.OnUpdate(10, [&](ui::RibbonCommandState& state) { state.Enable(allowExit); });
    struct Case {
        int id;
        RibbonPress outcome;
    };
    // Ids with a command handler and no update handler run. Id 30 has no handler and counts as
    // disabled, the edit 5 is no command, and 99 and 0 are not found.
    const std::vector<Case> cases = {
        {2, RibbonPress::Ran},       {1, RibbonPress::Ran},       {22, RibbonPress::Ran},
        {10, RibbonPress::Disabled}, {30, RibbonPress::Disabled}, {5, RibbonPress::NotACommand},
        {99, RibbonPress::NotFound}, {0, RibbonPress::NotFound},
    };
    for (const auto& c : cases) EXPECT_EQ(ribbon.Press(c.id), c.outcome) << c.id;
    EXPECT_EQ(ran, (std::vector<int>{2, 1, 22}));
    allowExit = true;
    // Press consults the update handler at the moment of pressing, so changing allowExit alone
    // enables 10.
    EXPECT_EQ(ribbon.Press(10), RibbonPress::Ran);
    EXPECT_EQ(ran.back(), 10);
}

TEST(RibbonModel, UpdateHandlersSetEnabledAndCheckedOfEveryElementOfTheCommand) {
    ui::Ribbon ribbon;
    BuildSample(ribbon);
    int flat = 1;
    ribbon.OnCommand(6, [&] { flat = flat ? 0 : 1; });
    ribbon.OnUpdate(6, [&](ui::RibbonCommandState& state) {
        state.Enable();
        state.SetCheck(flat != 0);
    });
    ribbon.OnUpdate(5, [](ui::RibbonCommandState& state) { state.Enable(); });
    // Id 10 has a handler but no update handler.
    ribbon.OnCommand(10, [] {});

    // Before the first update nothing is enabled.
    EXPECT_FALSE(ribbon.FindById(6)->enabled);
    ribbon.UpdateCommandUI();
    struct Case {
        std::string path;
        bool enabled;
        bool checked;
    };
    // Both id 5 edits and both id 10 elements are enabled, ids 1 and 21 have no handlers and stay
    // disabled, and only the check box is checked.
    const std::vector<Case> cases = {
        {"Beam/Flat", true, true},    {"Beam/", true, false}, {"Beam/Again", true, false},
        {"File/Exit", true, false},   {"/Exit", true, false}, {"Hole/Center", false, false},
        {"Style/Blue", false, false},
    };
    for (const auto& c : cases) {
        auto element = ribbon.FindByPath(c.path);
        ASSERT_TRUE(element) << c.path;
        EXPECT_EQ(element->enabled, c.enabled) << c.path;
        EXPECT_EQ(element->checked, c.checked) << c.path;
    }
    // Pressing the check box runs its handler and shows the new state at once.
    EXPECT_EQ(ribbon.Press(6), RibbonPress::Ran);
    EXPECT_EQ(flat, 0);
    EXPECT_FALSE(ribbon.FindById(6)->checked);
    EXPECT_EQ(ribbon.Press(6), RibbonPress::Ran);
    EXPECT_TRUE(ribbon.FindById(6)->checked);
}

TEST(RibbonModel, ChangesNotifyWatchersAndSameValuesDoNot) {
    ui::Ribbon ribbon;
    std::atomic<int> notes = 0;
    // The watcher is added before BuildSample, so its three calls give three notes and a layout
    // revision of 3.
    ribbon.Watch([&] { ++notes; });
    BuildSample(ribbon);
    EXPECT_EQ(notes, 3);
    EXPECT_EQ(ribbon.GetLayoutRevision(), 3u);

    struct Case {
        const char* what;
        std::function<void()> change;
        int notes;
    };
    ribbon.OnUpdate(5, [](ui::RibbonCommandState& state) { state.Enable(); });
    // A real change gives one note and repeating the same value gives none. The first update notes
    // once, though it enables both id 5 edits. Binding a handler alone is silent until the next
    // update enables id 2.
    const std::vector<Case> cases = {
        {"edit text", [&] { ribbon.SetEditText(5, "20"); }, 1},
        {"same edit text", [&] { ribbon.SetEditText(5, "20"); }, 0},
        {"label", [&] { ribbon.SetLabel(1, "Resume"); }, 1},
        {"same label", [&] { ribbon.SetLabel(1, "Resume"); }, 0},
        {"first update", [&] { ribbon.UpdateCommandUI(); }, 1},
        {"unchanged update", [&] { ribbon.UpdateCommandUI(); }, 0},
        {"handler bound", [&] { ribbon.OnCommand(2, [] {}); }, 0},
        {"update after binding", [&] { ribbon.UpdateCommandUI(); }, 1},
        {"look", [&] { ribbon.SetLook(216); }, 1},
        {"same look", [&] { ribbon.SetLook(216); }, 0},
    };
    for (const auto& c : cases) {
        const int before = notes;
        c.change();
        EXPECT_EQ(notes - before, c.notes) << c.what;
    }
    EXPECT_EQ(ribbon.FindById(1)->label, "Resume");
    EXPECT_EQ(ribbon.GetLook(), 216);
    // None of these changes altered the layout.
    EXPECT_EQ(ribbon.GetLayoutRevision(), 3u);
}

TEST(RibbonModel, RecentListEntriesAreReplacedAndPressedAsCommands) {
    ui::Ribbon ribbon;
    BuildSample(ribbon);
    // Until a recent list exists there is nowhere to put entries, so the call fails.
    EXPECT_FALSE(ribbon.SetRecentListItems({RibbonElement::Button(40, "&1 a.dat")}));
    ribbon.SetMainCategory({"File", "F", {{"File", {RibbonElement::RecentList("Recent Documents", 300)}}}});
    // The layout revision is captured after the main category is replaced.
    const uint64_t layout = ribbon.GetLayoutRevision();
    std::atomic<int> notes = 0;
    ribbon.Watch([&] { ++notes; });
    std::vector<int> ran;
    for (int id : {40, 41}) ribbon.OnCommand(id, [&ran, id] { ran.push_back(id); });

    // Replacing the entries gives one note and no new layout; they are found by the list's label
    // as panel, with '&' ignored, and pressed like any command.
    ASSERT_TRUE(ribbon.SetRecentListItems(
        {RibbonElement::Button(40, "&1 /d/a.dat"), RibbonElement::Button(41, "&2 /d/b.dat")}));
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(ribbon.GetLayoutRevision(), layout) << "new entries are no new layout";
    EXPECT_EQ(ribbon.FindByPath("Recent Documents/2 /d/b.dat")->id, 41);
    EXPECT_EQ(ribbon.Press(41), RibbonPress::Ran);
    EXPECT_EQ(ribbon.Press(40), RibbonPress::Ran);
    EXPECT_EQ(ran, (std::vector<int>{41, 40}));

    // A shorter list drops id 41 entirely, so pressing it finds nothing.
    ASSERT_TRUE(ribbon.SetRecentListItems({RibbonElement::Button(40, "&1 /d/b.dat")}));
    EXPECT_EQ(ribbon.FindById(40)->label, "&1 /d/b.dat");
    EXPECT_FALSE(ribbon.FindById(41)) << "a dropped entry is gone";
    EXPECT_EQ(ribbon.Press(41), RibbonPress::NotFound);
}

TEST(StatusBarModel, PanesByIdInOrderWithTheirTexts) {
    ui::StatusBar bar;
    std::atomic<int> notes = 0;
    bar.Watch([&] { ++notes; });
    // Each pane added notes once, so two panes give two notes.
    bar.AddElement(120, "Pane 1");
    bar.AddExtendedElement(121, "Pane 2");
    auto panes = bar.GetPanes();
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(panes[0].id, 120);
    EXPECT_FALSE(panes[0].extended);
    EXPECT_EQ(panes[1].text, "Pane 2");
    EXPECT_TRUE(panes[1].extended);
    EXPECT_EQ(notes, 2);
    EXPECT_TRUE(bar.SetPaneText(121, "Ready"));
    // Setting the same text again succeeds but gives no further note.
    EXPECT_TRUE(bar.SetPaneText(121, "Ready"));
    EXPECT_EQ(notes, 3);
    EXPECT_EQ(bar.GetPaneText(121), "Ready");
    EXPECT_FALSE(bar.SetPaneText(7, "x"));
    EXPECT_FALSE(bar.GetPaneText(7));
}

}  // namespace
