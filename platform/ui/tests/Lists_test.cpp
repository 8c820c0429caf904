/*
 * Tests list-like controls. In a combo box, selection set by code is silent and selection by the
 * user notifies. A tab control ignores indexes with no tab. A colour list box builds each appended
 * row from the count before it, even with many threads appending, and paints the selected row in
 * swapped colours with a focus rectangle.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/ColorListBox.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/TabControl.h"

namespace {

TEST(ComboBox, InsertSelectAndNotify) {
    ui::ComboBox combo;
    EXPECT_EQ(combo.InsertString(0, "Global Setting"), 0);
    EXPECT_EQ(combo.InsertString(1, "TV Camera"), 1);
    // An index past the end appends, and the call returns the row's real position, 2.
    EXPECT_EQ(combo.InsertString(7, "EM Camera"), 2);
    EXPECT_EQ(combo.GetCurSel(), -1);
    std::vector<int> notified;
    combo.OnSelectionChange([&](int selection) { notified.push_back(selection); });
    combo.SetCurSel(2);
    // SetCurSel does not notify. SelectByUser and an explicit NotifySelectionChange each report
    // the current selection.
    EXPECT_TRUE(notified.empty());
    combo.SelectByUser(1);
    combo.NotifySelectionChange();
    EXPECT_EQ(notified, (std::vector<int>{1, 1}));
    EXPECT_EQ(combo.GetLBText(2), "EM Camera");
    // An index with no entry clears the selection to -1.
    combo.SetCurSel(9);
    EXPECT_EQ(combo.GetCurSel(), -1);
    combo.ResetContent();
    EXPECT_EQ(combo.GetCount(), 0);
}

TEST(TabControl, FirstTabIsActiveUntilAnotherIsChosen) {
    ui::TabControl tabs;
    EXPECT_EQ(tabs.GetActiveTab(), -1);
    tabs.AddTab("Result");
    tabs.AddTab("Error");
    EXPECT_EQ(tabs.GetActiveTab(), 0);
    tabs.SetActiveTab(1);
    // An index with no tab is ignored, so tab 1 stays active.
    tabs.SetActiveTab(5);
    EXPECT_EQ(tabs.GetActiveTab(), 1);
    EXPECT_EQ(tabs.GetTabName(1), "Error");
}

TEST(ColorListBox, AppendsFromManyThreadsSeeTheCountBeforeThem) {
    ui::ColorListBox list;
    std::atomic<int> notifications{0};
    list.Watch([&] { ++notifications; });
    constexpr int kThreads = 8, kRows = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRows; ++i) {
                // Each builder receives the count of rows before its own, so with 8 threads of 500
                // appends every row's text equals its index. The last row ends up selected.
                list.Append([](int before) { return ui::ListRow{std::to_string(before), 0, 0}; }, true);
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(list.GetCount(), kThreads * kRows);
    for (int i = 0; i < list.GetCount(); ++i) EXPECT_EQ(list.GetRow(i)->text, std::to_string(i));
    EXPECT_EQ(list.GetCurSel(), kThreads * kRows - 1);
    // One notification for each appended row.
    EXPECT_EQ(notifications, kThreads * kRows);
    EXPECT_FALSE(list.GetRow(kThreads * kRows));
}

}  // namespace

namespace {

TEST(ColorListBox, SelectedRowIsPaintedInvertedWithAFocusRectangle) {
    ui::ColorListBox list;
    list.AddRow({"first", 0xFF0000, 0xACF6EC});
    list.AddRow({"second", 0xFF0000, 0xFFFFFF});
    list.SetCurSel(1);
    // An unselected row is painted with its own fill and ink and no focus.
    auto plain = list.PaintRow(0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->fill, 0xACF6ECu);
    EXPECT_EQ(plain->ink, 0xFF0000u);
    EXPECT_FALSE(plain->focus);
    // The selected row swaps them: its ink becomes the fill and its fill the ink.
    auto selected = list.PaintRow(1);
    EXPECT_EQ(selected->fill, 0xFF0000u);
    EXPECT_EQ(selected->ink, 0xFFFFFFu);
    EXPECT_TRUE(selected->focus);
    EXPECT_EQ(selected->text, "second");
    EXPECT_FALSE(list.PaintRow(2));
}

}  // namespace
