/*
 * Tests the models that scripted UI actions drive. These are a result grid of text cells with
 * per-cell colours, the parser for action lines, and DialogActions, which finds controls by id or
 * text. They also cover a report list that inserts rows on top, and the check box, radio group and
 * up-down behaviour of DialogControls.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/ui/DialogActions.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/ReportList.h"
#include "platform/ui/ResultGrid.h"
#include "platform/ui/UiActions.h"

namespace {

TEST(ResultGrid, CellsColoursAndRowsInsertedAndRemoved) {
    // Three rows by two columns, so row 3 lies outside the grid.
    ui::ResultGrid grid(3, 2);
    EXPECT_TRUE(grid.SetTextMatrix(1, 1, "b"));
    EXPECT_FALSE(grid.SetTextMatrix(3, 0, "outside"));
    EXPECT_EQ(grid.GetTextMatrix(3, 0), "");
    grid.SetRow(1);
    grid.SetCol(1);
    // The colour goes to the cell at the current row and column, set just before.
    grid.SetCellBackColor(ui::Rgb(255, 0, 0));
    EXPECT_EQ(grid.GetCellBackColor(1, 1), ui::Rgb(255, 0, 0));
    // A cell that was never coloured has no colour at all, not a default.
    EXPECT_FALSE(grid.GetCellBackColor(1, 0));

    // Inserting at row 1 grows the grid to four rows and moves the text and colour below it down
    // one row.
    grid.InsertRow(1);
    EXPECT_EQ(grid.GetRows(), 4);
    EXPECT_EQ(grid.GetTextMatrix(1, 1), "");
    EXPECT_EQ(grid.GetTextMatrix(2, 1), "b");
    EXPECT_EQ(grid.GetCellBackColor(2, 1), ui::Rgb(255, 0, 0));
    EXPECT_TRUE(grid.SetTextMatrix(3, 1, "last"));

    grid.RemoveRow(1);  // the rows below move up with their colours; the size stays
    EXPECT_EQ(grid.GetRows(), 4);
    EXPECT_EQ(grid.GetTextMatrix(1, 1), "b");
    EXPECT_EQ(grid.GetCellBackColor(1, 1), ui::Rgb(255, 0, 0));
    EXPECT_EQ(grid.GetTextMatrix(2, 1), "last");
    EXPECT_EQ(grid.GetTextMatrix(3, 1), "");
    grid.InsertRow(1);

    // Clear empties both the text and the colours.
    grid.Clear();
    EXPECT_EQ(grid.GetTextMatrix(2, 1), "");
    EXPECT_FALSE(grid.GetCellBackColor(2, 1));
    int clicks = 0;
    grid.OnDblClick([&] { ++clicks; });
    // A double click also makes the clicked row the current row.
    grid.DoubleClickByUser(2, 0);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(grid.GetRow(), 2);
}

TEST(UiActions, ParsesTheFourVerbsWithQuotedTargets) {
    std::string error;
    auto press = ui::ParseUiAction("press \"Start server\"", &error);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->verb, ui::UiAction::Verb::Press);
    EXPECT_EQ(press->target, "Start server");
    // The first word is the target. The rest of the line, without its trailing blank, is the
    // value, so the value may contain blanks.
    auto set = ui::ParseUiAction("set 1001 /data/a file.mrc ", &error);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->target, "1001");
    EXPECT_EQ(set->value, "/data/a file.mrc");
    auto select = ui::ParseUiAction("select Functions EM Camera", &error);
    ASSERT_TRUE(select);
    EXPECT_EQ(select->value, "EM Camera");
    EXPECT_TRUE(ui::ParseUiAction("close", &error));

    // Refused: an unknown verb, a missing target, an unclosed quote, extra words after a complete
    // action, and an empty line. Each must leave a reason in error.
    for (const char* bad : {"push GO", "press", "press \"GO", "close now", "press GO now", ""}) {
        EXPECT_FALSE(ui::ParseUiAction(bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

TEST(UiActions, ParsesClicksAndWaits) {
    std::string error;
    // Coordinates may be negative.
    auto left = ui::ParseUiAction("click 1001 100 -3", &error);
    ASSERT_TRUE(left) << error;
    EXPECT_EQ(left->verb, ui::UiAction::Verb::Click);
    EXPECT_EQ(left->target, "1001");
    EXPECT_EQ(left->x, 100);
    EXPECT_EQ(left->y, -3);
    EXPECT_EQ(left->button, ui::MouseButton::Left);
    auto right = ui::ParseUiAction("click \"Image window\" 5 6 right", &error);
    ASSERT_TRUE(right) << error;
    EXPECT_EQ(right->target, "Image window");
    EXPECT_EQ(right->button, ui::MouseButton::Right);
    auto wait = ui::ParseUiAction("wait idle", &error);
    ASSERT_TRUE(wait) << error;
    EXPECT_EQ(wait->verb, ui::UiAction::Verb::Wait);
    EXPECT_EQ(wait->target, "idle");

    // A click needs two integer coordinates, at most a left or right after them and nothing more.
    // A wait takes exactly one condition.
    for (const char* bad : {"click 1001", "click 1001 5", "click 1001 5 x", "click 1001 5 6 middle",
                            "click 1001 5 6 right now", "click 1001 5.5 6", "wait", "wait idle now"}) {
        EXPECT_FALSE(ui::ParseUiAction(bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

TEST(UiActions, TargetsWithoutPicturesOrStatesRefuseClicksAndWaits) {
    ui::DialogControls controls;
    ui::DialogActions actions(controls, [] {});
    std::string error;
    // The fields in the braces are verb, target, value, x and y. DialogActions refuses clicks and
    // waits and puts the target in quotes in the reason.
    EXPECT_FALSE(ui::RunUiActions({{ui::UiAction::Verb::Click, "1001", "", 1, 2}}, actions, &error));
    EXPECT_EQ(error, "no picture \"1001\"");
    EXPECT_FALSE(ui::RunUiActions({{ui::UiAction::Verb::Wait, "idle", ""}}, actions, &error));
    EXPECT_EQ(error, "cannot wait for \"idle\"");
}

TEST(DialogActions, PressAndSetFindControlsByIdOrText) {
    ui::DialogControls controls;
    // Pressing "go" below finds "&GO", so matching by text ignores the '&' and letter case.
    controls.Add(1002, ui::ControlKind::Button, "&GO");
    controls.Add(1001, ui::ControlKind::Edit, "");
    controls.Add(1012, ui::ControlKind::Static, "Static");
    std::vector<std::string> pressed;
    // The handler reads the edit at the moment of each press, so the recorded values show each Set
    // landed before the Press that follows it.
    controls.OnClicked(1002, [&] { pressed.push_back(*controls.GetText(1001)); });
    bool closed = false;
    ui::DialogActions actions(controls, [&] { closed = true; });
    std::string error;
    ASSERT_TRUE(ui::RunUiActions({{ui::UiAction::Verb::Set, "1001", "a.mrc"},
                                  {ui::UiAction::Verb::Press, "go", ""},
                                  {ui::UiAction::Verb::Set, "1001", "b.mrc"},
                                  {ui::UiAction::Verb::Press, "1002", ""},
                                  {ui::UiAction::Verb::Close, "", ""}},
                                 actions, &error))
        << error;
    EXPECT_EQ(pressed, (std::vector<std::string>{"a.mrc", "b.mrc"}));
    EXPECT_TRUE(closed);
    // A static control cannot be pressed, an unknown id matches nothing, and an edit has no
    // entries to select.
    EXPECT_FALSE(actions.Press("Static", &error));
    EXPECT_FALSE(actions.Press("9999", &error));
    EXPECT_FALSE(actions.Select("1001", "x", &error));
    // The first failure ends the actions.
    closed = false;
    // The failing Press ends the run, so Close is never reached.
    EXPECT_FALSE(ui::RunUiActions(
        {{ui::UiAction::Verb::Press, "Nothing", ""}, {ui::UiAction::Verb::Close, "", ""}}, actions, &error));
    EXPECT_FALSE(closed);
}

}  // namespace

namespace {

TEST(ReportList, RowsOnTopCellsByIdAndColoursByPosition) {
    // Two columns and two row colours.
    ui::ReportList list({"A", "B"}, {ui::Rgb(1, 2, 3), ui::Rgb(4, 5, 6)});
    // Each new row goes on top. Short rows are padded with empty cells and extra cells are
    // dropped.
    const auto first = list.InsertRow({"a1"});
    const auto second = list.InsertRow({"a2", "b2", "extra"});
    EXPECT_EQ(*list.GetRow(0), (std::vector<std::string>{"a2", "b2"}));
    EXPECT_EQ(*list.GetRow(1), (std::vector<std::string>{"a1", ""}));
    // SetCells finds the row by the id InsertRow returned, not by its display position.
    EXPECT_TRUE(list.SetCells(first, {{1, "b1"}}));
    EXPECT_EQ(list.GetRow(1)->at(1), "b1");
    // Column 2 does not exist, so the whole update is refused and even cell 0 keeps "a2".
    EXPECT_FALSE(list.SetCells(second, {{0, "x"}, {2, "outside"}}));
    EXPECT_EQ(list.GetRow(0)->at(0), "a2");
    EXPECT_FALSE(list.SetCells(99, {{0, "x"}}));
    // Colours follow display position, not row id, so the newer row at position 0 gets the first
    // colour.
    EXPECT_EQ(list.RowColour(0), ui::Rgb(1, 2, 3));
    EXPECT_EQ(list.RowColour(1), ui::Rgb(4, 5, 6));
    EXPECT_FALSE(list.GetRow(2));
}

TEST(DialogControls, CheckBoxesToggleRadiosExcludeTheirGroupAndUpDownsStep) {
    ui::DialogControls controls;
    controls.Add(1, ui::ControlKind::CheckBox, "Async");
    // The last argument is a group; a radio clears only the radios with the same group number.
    controls.Add(2, ui::ControlKind::RadioButton, "A", 10);
    controls.Add(3, ui::ControlKind::RadioButton, "B", 10);
    controls.Add(4, ui::ControlKind::RadioButton, "C", 11);
    controls.Add(5, ui::ControlKind::UpDown, "");
    controls.Add(6, ui::ControlKind::Edit, "x");
    int clicks = 0, steps = 0;
    controls.OnClicked(1, [&] { ++clicks; });
    controls.OnDeltaPos(5, [&](int delta) { steps += delta; });
    ui::DialogActions actions(controls, [] {});
    std::string error;
    ASSERT_TRUE(actions.Press("Async", &error));
    EXPECT_TRUE(*controls.GetCheck(1));
    EXPECT_EQ(clicks, 1);
    // Set on a check box takes "1" or "0". Setting the state it already has fires no click, and
    // any other value is refused.
    ASSERT_TRUE(actions.Set("1", "1", &error));  // already checked: no click
    EXPECT_EQ(clicks, 1);
    ASSERT_TRUE(actions.Set("1", "0", &error));
    EXPECT_FALSE(*controls.GetCheck(1));
    EXPECT_FALSE(actions.Set("1", "yes", &error));
    controls.SetCheck(4, true);
    ASSERT_TRUE(actions.Press("A", &error));
    ASSERT_TRUE(actions.Press("B", &error));
    EXPECT_FALSE(*controls.GetCheck(2));
    EXPECT_TRUE(*controls.GetCheck(3));
    EXPECT_TRUE(*controls.GetCheck(4));  // another group
    // Set on an up-down passes the number to OnDeltaPos each time, so two -1 steps sum to -2.
    ASSERT_TRUE(actions.Set("5", "-1", &error));
    ASSERT_TRUE(actions.Set("5", "-1", &error));
    EXPECT_EQ(steps, -2);
    // Check, step and click calls on a control of the wrong kind fail, and GetCheck gives nothing.
    EXPECT_FALSE(controls.GetCheck(6));
    EXPECT_FALSE(controls.SetCheck(6, true));
    EXPECT_FALSE(controls.DeltaPos(6, 1));
    EXPECT_FALSE(controls.Click(5));
}

}  // namespace
