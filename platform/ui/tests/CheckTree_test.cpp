/*
 * Tests the checkable tree model. Items are listed depth-first in insertion order under their
 * parents, and are found by slash-joined label paths. User clicks reach the click handler before a
 * check box flips. State changes notify watchers without raising the structural revision. A popup
 * menu passes a chosen item's id to its command handler.
 */
#include "platform/ui/CheckTree.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/PopupMenu.h"

namespace {

// Flattens the item list into labels so the whole order can be compared at once.
std::vector<std::string> Labels(const ui::CheckTree& tree) {
    std::vector<std::string> labels;
    for (const auto& item : tree.GetItems()) labels.push_back(item.label);
    return labels;
}

TEST(CheckTree, ChildrenFollowTheirParentInInsertionOrderUnderSeveralTopItems) {
    ui::CheckTree tree;
    // The third argument is the item's data, read back below through GetItem(tv)->data.
    const ui::TreeItem search = tree.InsertItem(ui::kNoTreeItem, "Search", 0);
    const ui::TreeItem focus = tree.InsertItem(ui::kNoTreeItem, "Focus", 1000);
    tree.InsertItem(focus, "Auto Focus", 1001);
    const ui::TreeItem tv = tree.InsertItem(search, "TV Camera", 1);
    tree.InsertItem(tv, "deep", 7);
    tree.InsertItem(search, "Break", 2);
    // The listing is pre-order. "Auto Focus" was inserted before "TV Camera" yet comes last,
    // because it belongs to the later top item "Focus".
    EXPECT_EQ(Labels(tree),
              (std::vector<std::string>{"Search", "TV Camera", "deep", "Break", "Focus", "Auto Focus"}));
    EXPECT_EQ(tree.GetChildren(ui::kNoTreeItem), (std::vector<ui::TreeItem>{search, focus}));
    EXPECT_EQ(tree.GetChildren(search).size(), 2u);
    EXPECT_EQ(tree.GetItem(tv)->parent, search);
    EXPECT_EQ(tree.GetItem(tv)->data, 1);
    // A parent handle that names no item makes the insert fail with kNoTreeItem instead of adding
    // a top-level item.
    EXPECT_EQ(tree.InsertItem(999, "orphan"), ui::kNoTreeItem);
    EXPECT_FALSE(tree.GetItem(999));
}

TEST(CheckTree, FindsItemsByPathAndTakesTheFirstOfRepeatedLabels) {
    ui::CheckTree tree;
    const ui::TreeItem focus = tree.InsertItem(ui::kNoTreeItem, "Focus");
    const ui::TreeItem first = tree.InsertItem(focus, "GoTo Focus");
    tree.InsertItem(focus, "GoTo Focus");
    const ui::TreeItem exposure = tree.InsertItem(ui::kNoTreeItem, "Exposure");
    const ui::TreeItem sleep = tree.InsertItem(exposure, "Sleep 100ms");
    // A repeated label resolves to the first sibling. A path that runs past a leaf, names a label
    // under the wrong parent, or is empty finds nothing.
    const std::pair<const char*, ui::TreeItem> cases[] = {
        {"Focus", focus},
        {"Focus/GoTo Focus", first},
        {"Exposure/Sleep 100ms", sleep},
        {"Search", ui::kNoTreeItem},
        {"Focus/Sleep 100ms", ui::kNoTreeItem},
        {"Focus/GoTo Focus/x", ui::kNoTreeItem},
        {"", ui::kNoTreeItem},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(tree.FindByPath(path), expected) << path;
}

TEST(CheckTree, ACheckBoxClickReachesTheClickHandlerBeforeTheBoxFlips) {
    ui::CheckTree tree;
    const ui::TreeItem root = tree.InsertItem(ui::kNoTreeItem, "Search");
    const ui::TreeItem step = tree.InsertItem(root, "Break");
    tree.SetCheck(step, true);
    std::vector<std::string> events;
    // The handler records the check state it sees, which shows it runs before the box is toggled.
    tree.OnClick([&](ui::TreeItem item, bool onBox) {
        events.push_back("click " + std::to_string(item) + (onBox ? " box " : " label ") +
                         (tree.GetItem(item)->checked ? "on" : "off"));
    });
    tree.OnCheck([&](ui::TreeItem item, bool checked) {
        events.push_back("check " + std::to_string(item) + (checked ? " on" : " off"));
    });
    const std::string s = std::to_string(step);
    // A box click on a checked item: the handler sees "on", then the box flips to off and OnCheck
    // reports off.
    EXPECT_TRUE(tree.ClickByUser(step, true));
    EXPECT_FALSE(tree.GetItem(step)->checked);
    // A label click reaches the click handler but leaves the check alone and fires no OnCheck.
    EXPECT_TRUE(tree.ClickByUser(step, false));
    EXPECT_FALSE(tree.GetItem(step)->checked);
    EXPECT_TRUE(tree.ClickByUser(step, true));
    EXPECT_TRUE(tree.GetItem(step)->checked);
    // An unknown handle is refused and reaches neither handler.
    EXPECT_FALSE(tree.ClickByUser(999, true));
    EXPECT_EQ(events, (std::vector<std::string>{"click " + s + " box on", "check " + s + " off",
                                                "click " + s + " label off", "click " + s + " box off",
                                                "check " + s + " on"}));
}

TEST(CheckTree, AClickThatRebuildsTheTreeFlipsNothing) {
    ui::CheckTree tree;
    const ui::TreeItem step = tree.InsertItem(ui::kNoTreeItem, "Break");
    bool checked = false;
    // The handler deletes every item and inserts a new one, so the clicked handle is gone when the
    // flip would follow and nothing is toggled.
    tree.OnClick([&](ui::TreeItem, bool) {
        tree.DeleteAllItems();
        tree.InsertItem(ui::kNoTreeItem, "Break");
    });
    tree.OnCheck([&](ui::TreeItem, bool) { checked = true; });
    EXPECT_TRUE(tree.ClickByUser(step, true));
    EXPECT_FALSE(checked);
    EXPECT_FALSE(tree.GetItems().front().checked);
}

TEST(CheckTree, StateChangesNotifyAndOnlyStructureCountsAsARevision) {
    ui::CheckTree tree;
    int notified = 0;
    tree.Watch([&] { ++notified; });
    const ui::TreeItem root = tree.InsertItem(ui::kNoTreeItem, "Exposure", 2000);
    const uint64_t revision = tree.GetRevision();
    EXPECT_TRUE(tree.SetBold(root, true));
    EXPECT_TRUE(tree.Expand(root));
    EXPECT_TRUE(tree.SelectItem(root));
    EXPECT_TRUE(tree.SetCheck(root, true));
    // root + 1 names no item, so these calls fail and add no notification.
    EXPECT_FALSE(tree.SetCheck(root + 1, true));
    EXPECT_FALSE(tree.SelectItem(root + 1));
    // Bold, expanded, selected and checked are item state rather than structure, so the revision
    // stays put.
    EXPECT_EQ(tree.GetRevision(), revision);
    const auto state = *tree.GetItem(root);
    EXPECT_TRUE(state.bold && state.expanded && state.checked);
    EXPECT_EQ(tree.GetSelectedItem(), root);
    // The insertion plus the four successful state changes make five notifications.
    EXPECT_EQ(notified, 5);
    tree.DeleteAllItems();
    // Deleting items is a structural change, so the revision grows and the selection is cleared.
    EXPECT_GT(tree.GetRevision(), revision);
    EXPECT_EQ(tree.GetSelectedItem(), ui::kNoTreeItem);
    EXPECT_TRUE(tree.GetItems().empty());
    // Handles are not reused, so a view never confuses a new item with an old one.
    EXPECT_GT(tree.InsertItem(ui::kNoTreeItem, "Exposure"), root);
}

TEST(PopupMenu, ChoosingAnItemRunsTheOwnersCommand) {
    ui::PopupMenu menu;
    menu.AppendItem(1044, "Reload");
    std::vector<int> chosen;
    menu.OnCommand([&](int id) { chosen.push_back(id); });
    EXPECT_EQ(menu.FindItem("Reload"), 1044);
    // FindItem gives 0 for a label the menu does not hold.
    EXPECT_EQ(menu.FindItem("Close"), 0);
    EXPECT_TRUE(menu.ChooseByUser(1044));
    // An id not in the menu is refused and never reaches the command handler.
    EXPECT_FALSE(menu.ChooseByUser(1045));
    EXPECT_EQ(chosen, std::vector<int>{1044});
    ASSERT_EQ(menu.GetItems().size(), 1u);
    EXPECT_EQ(menu.GetItems()[0].label, "Reload");
}

}  // namespace
