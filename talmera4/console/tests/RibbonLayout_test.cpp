/*
 * Checks that LoadRibbon and LoadStatusBar build the console's ribbon and status bar as the
 * operator sees them. The main test flattens the main category and the other categories into Row
 * records: one per element, then one per menu item. It compares them in order against a full
 * expected table, so an added, dropped, moved or relabelled element fails at its row index. Other
 * tests check the quick-access ids and the disabled Print command. They also check lookup by
 * "Panel/Label" where labels repeat, arrow icons on the move buttons alone, and the two status bar
 * panes.
 */
#include "talmera4/console/RibbonLayout.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/Ribbon.h"
#include "platform/ui/StatusBar.h"
#include "talmera4/console/StatusBarLayout.h"

namespace {

// One element as the operator sees it; kind B button, S separator, E edit, C check box,
// M menu, I menu item, R recent list.
struct Row {
    // width, text and keyTip default to 0 and empty, so the expected table spells out only what
    // differs. For example, {"File", "File", 'B', 57600, "&New"} has width 0, no text and no key
    // tip.
    Row(std::string category, std::string panel, char kind, int id, std::string label, int width = 0,
        std::string text = {}, std::string keyTip = {})
        : category(std::move(category)),
          panel(std::move(panel)),
          kind(kind),
          id(id),
          label(std::move(label)),
          width(width),
          text(std::move(text)),
          keyTip(std::move(keyTip)) {}

    std::string category;
    // For a menu item this holds its menu's label instead of a panel name, as AddRows builds it
    // ("Style" for the five style items).
    std::string panel;
    // A letter from KindLetter for elements, or 'I' for menu items.
    char kind;
    int id;
    std::string label;
    // 0 where the table gives none. The edits show 30 or 40, and the recent list 300.
    int width;
    // An edit's initial value, e.g. "500" for Focus/Step. Empty for the other kinds in the table.
    std::string text;
    std::string keyTip;

    // The defaulted comparison checks all eight fields, so a difference in any one of them fails
    // EXPECT_EQ.
    bool operator==(const Row&) const = default;
};

// Lets gtest print a mismatched Row in one line, e.g. TEM Panel | Focus | E 32801 "Step" w40 "500"
// key (with the key tip empty).
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.category << " | " << row.panel << " | " << row.kind << " " << row.id << " \""
               << row.label << "\" w" << row.width << " \"" << row.text << "\" key " << row.keyTip;
}

// Any kind other than the six listed falls to '?'. Menu items never pass through here, because
// AddRows gives them 'I' itself.
char KindLetter(ui::RibbonElementKind kind) {
    switch (kind) {
        case ui::RibbonElementKind::Button:
            return 'B';
        case ui::RibbonElementKind::Separator:
            return 'S';
        case ui::RibbonElementKind::Edit:
            return 'E';
        case ui::RibbonElementKind::CheckBox:
            return 'C';
        case ui::RibbonElementKind::Menu:
            return 'M';
        case ui::RibbonElementKind::RecentList:
            return 'R';
    }
    return '?';
}

// Walks panels and their elements in order. Each element's menu items are appended right after it,
// so the five Style items follow the Style menu row.
void AddRows(const ui::RibbonCategory& category, std::vector<Row>& rows) {
    for (const auto& panel : category.panels) {
        for (const auto& e : panel.elements) {
            rows.push_back(
                {category.name, panel.name, KindLetter(e.kind), e.id, e.label, e.width, e.text, e.keyTip});
            for (const auto& item : e.items) {
                // An item is given kind 'I' and its menu's label as panel, whatever its own kind
                // is.
                rows.push_back(
                    {category.name, e.label, 'I', item.id, item.label, item.width, item.text, item.keyTip});
            }
        }
    }
}

TEST(RibbonLayout, EveryCategoryPanelAndElementWithItsIdLabelAndInitialValue) {
    ui::Ribbon ribbon;
    LoadRibbon(ribbon);
    std::vector<Row> rows;
    // The main category goes first and the other categories follow in GetCategories order. This
    // matches the table, where the File rows come before Function.
    AddRows(ribbon.GetMainCategory(), rows);
    for (const auto& category : ribbon.GetCategories()) AddRows(category, rows);

    const std::vector<Row> expected = {
        {"File", "File", 'B', 57600, "&New"},
        {"File", "File", 'B', 57601, "&Open..."},
        {"File", "File", 'B', 57603, "&Save"},
        {"File", "File", 'B', 57604, "Save &As..."},
        {"File", "File", 'B', 57665, "E&xit"},
        {"File", "File", 'M', 0, "Style", 0, "", "S"},
        {"File", "Style", 'I', 215, "Office 2007 Blue"},
        {"File", "Style", 'I', 216, "Office 2007 Black"},
        {"File", "Style", 'I', 217, "Office 2007 Silver"},
        {"File", "Style", 'I', 218, "Office 2007 Aqua"},
        {"File", "Style", 'I', 219, "Windows 7"},
        {"File", "File", 'B', 57664, "About", 0, "", "A"},
        {"File", "File", 'R', 0, "Recent Documents", 300},

        {"Function", "Automation", 'B', 32772, "GO"},
        {"Function", "Automation", 'S', 0, ""},
        {"Function", "Automation", 'B', 32831, "Pause"},
        {"Function", "Automation", 'B', 32832, "Stop"},
        {"Function", "TVCamera", 'B', 32775, "Preview"},
        {"Function", "EMCamera", 'B', 32776, "Acquire"},
        {"Function", "EMCamera", 'S', 0, ""},
        {"Function", "EMCamera", 'B', 32837, "Defocus"},
        {"Function", "EMCamera", 'C', 32839, "FlatField"},
        {"Function", "SaveImage", 'B', 32777, "Save"},
        {"Function", "Defocus(TV)", 'B', 32782, "Determine"},
        {"Function", "AutoFocus(TV)", 'B', 32783, "Zero"},
        {"Function", "Backlash", 'B', 32784, "Backlash"},
        {"Function", "Hole", 'B', 32816, "Center"},
        {"Function", "Hole", 'B', 32820, "Next"},
        {"Function", "Hole", 'B', 32821, "Skip"},
        {"Function", "Hole", 'B', 32822, "Turn"},
        {"Function", "Hole", 'B', 32823, "Reset"},
        {"Function", "Diff. Beam", 'B', 32830, "Center"},

        {"Calibration", "Stage", 'B', 32778, "ToScreen"},
        {"Calibration", "Stage", 'S', 0, ""},
        {"Calibration", "Stage", 'B', 32824, "1)Calibrate +x"},
        {"Calibration", "Stage", 'B', 32825, "2)Calibrate +y"},
        {"Calibration", "Stage", 'B', 32827, "StartManualCalib"},
        {"Calibration", "Stage", 'B', 32828, "Recover +x"},
        {"Calibration", "Stage", 'B', 32826, "Recover +y"},
        {"Calibration", "Gain&Dark", 'B', 32780, "Acquire"},
        {"Calibration", "Mesh", 'B', 32817, "SetRef"},
        {"Calibration", "Mesh", 'E', 32819, "X", 30, "0"},
        {"Calibration", "Mesh", 'E', 32818, "Y", 30, "0"},

        {"TEM Panel", "LowDose", 'B', 32789, "Next"},
        {"TEM Panel", "LowDose", 'B', 32781, "Search"},
        {"TEM Panel", "LowDose", 'B', 32785, "Focus"},
        {"TEM Panel", "LowDose", 'B', 32786, "Exposure"},
        {"TEM Panel", "LowDose", 'B', 32800, "Blank"},
        {"TEM Panel", "LowDose", 'B', 32811, "Unblank"},
        {"TEM Panel", "Focus", 'B', 32787, "OverFocus"},
        {"TEM Panel", "Focus", 'B', 32788, "UnderFocus"},
        {"TEM Panel", "Focus", 'E', 32801, "Step", 40, "500"},
        {"TEM Panel", "Beam Shift", 'B', 32806, "X"},
        {"TEM Panel", "Beam Shift", 'S', 0, ""},
        {"TEM Panel", "Beam Shift", 'B', 32807, "Y"},
        {"TEM Panel", "Beam Shift", 'E', 32810, "", 40, "10"},
        {"TEM Panel", "Beam Shift", 'B', 32808, "Y"},
        {"TEM Panel", "Beam Shift", 'S', 0, ""},
        {"TEM Panel", "Beam Shift", 'B', 32809, "X"},
        {"TEM Panel", "Intensity", 'B', 32833, "Increase"},
        {"TEM Panel", "Intensity", 'B', 32834, "Decrease"},
        {"TEM Panel", "Move Stage", 'B', 32802, "X"},
        {"TEM Panel", "Move Stage", 'S', 0, ""},
        {"TEM Panel", "Move Stage", 'B', 32803, "Y"},
        {"TEM Panel", "Move Stage", 'E', 32795, "", 40, "500"},
        {"TEM Panel", "Move Stage", 'B', 32804, "Y"},
        {"TEM Panel", "Move Stage", 'S', 0, ""},
        {"TEM Panel", "Move Stage", 'B', 32805, "X"},
        {"TEM Panel", "Stage Z Height", 'B', 32812, "Up"},
        {"TEM Panel", "Stage Z Height", 'B', 32813, "Down"},
        {"TEM Panel", "Stage Z Height", 'E', 32814, "Step", 40, "500"},
        {"TEM Panel", "Tilt Stage", 'B', 32797, "Tilt"},
        {"TEM Panel", "Tilt Stage", 'E', 32798, "To", 40, "0"},
        {"TEM Panel", "Tilt Stage", 'B', 32796, "Reset"},
        {"TEM Panel", "Screen", 'B', 32836, "Lift"},
        {"TEM Panel", "Screen", 'B', 32835, "Lower"},
        {"TEM Panel", "Col. Valves", 'B', 32799, "Open"},
        {"TEM Panel", "Col. Valves", 'B', 32815, "Close"},
    };
    // ASSERT on the size first, so the row loop never indexes past the shorter vector.
    ASSERT_EQ(rows.size(), expected.size());
    // Comparing row by row with the index gives one failure per differing row, rather than one
    // opaque vector mismatch.
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << "row " << i;

    EXPECT_EQ(ribbon.GetMainCategory().keyTip, "F");
    const auto categories = ribbon.GetCategories();
    // Function, Calibration and TEM Panel. File is the main category and is not among these.
    ASSERT_EQ(categories.size(), 3u);
    EXPECT_EQ(categories[0].keyTip, "F");
}

TEST(RibbonLayout, QuickAccessHoldsNewOpenSaveAndAnUnhandledPrint) {
    ui::Ribbon ribbon;
    LoadRibbon(ribbon);
    std::vector<int> ids;
    for (const auto& element : ribbon.GetQuickAccess()) ids.push_back(element.id);
    // 57608 sits in quick access but not among the File category's rows above.
    EXPECT_EQ(ids, (std::vector<int>{57600, 57601, 57603, 57608}));
    // Command state is read only after UpdateCommandUI has run. The test expects 57608 to stay
    // disabled and Press to report Disabled for it.
    ribbon.UpdateCommandUI();
    EXPECT_FALSE(ribbon.FindById(57608)->enabled);
    EXPECT_EQ(ribbon.Press(57608), ui::RibbonPress::Disabled);
}

// The elements operators and scripts name by "Panel/Label", where labels repeat.
TEST(RibbonLayout, RepeatedLabelsAreFoundThroughTheirPanel) {
    ui::Ribbon ribbon;
    LoadRibbon(ribbon);
    // Each label here repeats across panels, e.g. "Center" is 32816 in Hole and 32830 in Diff.
    // Beam. "File/Exit" finds 57665, whose label is "E&xit", and "Style/Windows 7" reaches a menu
    // item through its menu's label.
    const std::vector<std::pair<std::string, int>> cases = {
        {"Hole/Center", 32816},       {"Diff. Beam/Center", 32830},   {"EMCamera/Acquire", 32776},
        {"Gain&Dark/Acquire", 32780}, {"Beam Shift/X", 32806},        {"Beam Shift/Y", 32807},
        {"Move Stage/X", 32802},      {"Move Stage/Y", 32803},        {"LowDose/Next", 32789},
        {"Hole/Next", 32820},         {"Tilt Stage/Reset", 32796},    {"Hole/Reset", 32823},
        {"Focus/Step", 32801},        {"Stage Z Height/Step", 32814}, {"File/Exit", 57665},
        {"Style/Windows 7", 219},     {"EMCamera/FlatField", 32839},
    };
    // ASSERT on each lookup, since the element is dereferenced on the next line.
    for (const auto& [path, id] : cases) {
        auto element = ribbon.FindByPath(path);
        ASSERT_TRUE(element) << path;
        EXPECT_EQ(element->id, id) << path;
    }
}

// The move buttons share the labels "X" and "Y"; their pictures tell the direction, and only theirs are
// arrows.
TEST(RibbonLayout, TheMoveButtonsShowTheirDirection) {
    ui::Ribbon ribbon;
    LoadRibbon(ribbon);
    using ui::RibbonIcon;
    const std::pair<int, RibbonIcon> cases[] = {
        {ID_RIBFUNC_STAGEL, RibbonIcon::ArrowLeft}, {ID_RIBFUNC_STAGER, RibbonIcon::ArrowRight},
        {ID_RIBFUNC_STAGEU, RibbonIcon::ArrowUp},   {ID_RIBFUNC_STAGED, RibbonIcon::ArrowDown},
        {ID_RIBFUNC_BEAML, RibbonIcon::ArrowLeft},  {ID_RIBFUNC_BEAMR, RibbonIcon::ArrowRight},
        {ID_RIBFUNC_BEAMU, RibbonIcon::ArrowUp},    {ID_RIBFUNC_BEAMD, RibbonIcon::ArrowDown},
    };
    for (const auto& [id, icon] : cases) {
        const auto element = ribbon.FindById(id);
        ASSERT_TRUE(element) << id;
        EXPECT_EQ(element->icon, icon) << id;
    }
    // Counts every element in the categories' panels whose icon is not Initial. The count must
    // equal the eight cases, so no other element there carries a picture. The main category and
    // menu items are not counted.
    size_t arrows = 0;
    for (const auto& category : ribbon.GetCategories()) {
        for (const auto& panel : category.panels) {
            for (const auto& element : panel.elements) arrows += element.icon != RibbonIcon::Initial;
        }
    }
    EXPECT_EQ(arrows, std::size(cases));
}

// Pane 120 is plain and pane 121 is extended, in that order.
TEST(StatusBarLayout, PaneOneAndExtendedPaneTwo) {
    ui::StatusBar bar;
    LoadStatusBar(bar);
    auto panes = bar.GetPanes();
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(panes[0].id, 120);
    EXPECT_EQ(panes[0].text, "Pane 1");
    EXPECT_FALSE(panes[0].extended);
    EXPECT_EQ(panes[1].id, 121);
    EXPECT_EQ(panes[1].text, "Pane 2");
    EXPECT_TRUE(panes[1].extended);
}

}  // namespace
