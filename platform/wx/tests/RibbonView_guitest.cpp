// The wx ribbon over a ribbon model: its pages, panels and widgets, presses, the update handlers' states,
// edits both ways, labels, menus, the recent list and the looks.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <set>
#include <string>
#include <vector>

#include "platform/wx/CommandIcon.h"
#include "platform/wx/RibbonLook.h"
#include "platform/wx/RibbonView.h"
#include "testsupport/wx/WxTestScreen.h"

namespace {

using ui::RibbonElement;

constexpr int kNew = 57600, kRecent1 = 57616, kRecent2 = 57617;
constexpr int kLooks[] = {215, 216, 217, 218, 219};
constexpr int kGo = 32772, kPause = 32831, kStop = 32832, kAcquire = 32776, kFlatField = 32839;
constexpr int kHoleX = 32819, kOverFocus = 32787, kStep = 32801;

void Layout(ui::Ribbon& ribbon) {
    RibbonElement recent = RibbonElement::RecentList("Recent Documents", 300);
    recent.items = {RibbonElement::Button(kRecent1, "1 a.dat"), RibbonElement::Button(kRecent2, "2 b.dat")};
    ribbon.SetMainCategory(
        {"File",
         "F",
         {{"File",
           {RibbonElement::Button(kNew, "&New"),
            RibbonElement::Menu("Style", "S",
                                {RibbonElement::Button(215, "Blue"), RibbonElement::Button(216, "Black"),
                                 RibbonElement::Button(217, "Silver"), RibbonElement::Button(218, "Aqua"),
                                 RibbonElement::Button(219, "Windows 7")}),
            recent}}}});
    ribbon.AddCategory(
        {"Function",
         "F",
         {{"Automation",
           {RibbonElement::Button(kGo, "GO"), RibbonElement::Separator(),
            RibbonElement::Button(kPause, "Pause"), RibbonElement::Button(kStop, "Stop")}},
          {"EMCamera",
           {RibbonElement::Button(kAcquire, "Acquire"), RibbonElement::CheckBox(kFlatField, "FlatField")}}}});
    ribbon.AddCategory({"Calibration", "", {{"Mesh", {RibbonElement::Edit(kHoleX, "X", 30, "0")}}}});
    ribbon.AddCategory({"TEM Panel",
                        "",
                        {{"Focus",
                          {RibbonElement::Button(kOverFocus, "OverFocus"),
                           RibbonElement::Edit(kStep, "Step", 40, "500")}}}});
    ribbon.SetQuickAccess({RibbonElement::Button(kNew, "&New")});
}

template <typename T>
std::vector<T*> ChildrenOf(wxWindow* parent) {
    std::vector<T*> found;
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* typed = dynamic_cast<T*>(child)) found.push_back(typed);
    }
    return found;
}

// A panel's widgets in order: [ids of a button bar], | for a line, "label:", <edit=text>, {check box},
// (list entries).
std::string Describe(wxRibbonPanel* panel) {
    std::string text;
    for (wxWindow* child : panel->GetChildren()) {
        if (!text.empty()) text += ' ';
        if (auto* bar = dynamic_cast<wxRibbonButtonBar*>(child)) {
            text += '[';
            for (size_t i = 0; i < bar->GetButtonCount(); ++i) {
                const int id = bar->GetItemId(bar->GetItem(i));
                text += (i ? " " : "") + (id > 0 ? std::to_string(id) : std::string("menu"));
            }
            text += ']';
        } else if (dynamic_cast<wxStaticLine*>(child)) {
            text += '|';
        } else if (auto* label = dynamic_cast<wxStaticText*>(child)) {
            text += label->GetLabel().utf8_string() + ':';
        } else if (auto* edit = dynamic_cast<wxTextCtrl*>(child)) {
            text += '<' + edit->GetName().utf8_string() + '=' + edit->GetValue().utf8_string() + '>';
        } else if (auto* box = dynamic_cast<wxCheckBox*>(child)) {
            text += '{' + box->GetName().utf8_string() + ' ' + box->GetLabel().utf8_string() + '}';
        } else if (auto* list = dynamic_cast<wxListBox*>(child)) {
            text += '(';
            for (const auto& entry : list->GetStrings()) text += entry.utf8_string() + ';';
            text += ')';
        } else {
            text += '?';
        }
    }
    return text;
}

wxRibbonButtonBar* BarWith(wxWindow* root, int id) {
    if (auto* bar = dynamic_cast<wxRibbonButtonBar*>(root); bar && bar->GetItemById(id)) return bar;
    for (wxWindow* child : root->GetChildren()) {
        if (auto* found = BarWith(child, id)) return found;
    }
    return nullptr;
}

template <typename T>
T* Widget(wxWindow* root, int id) {
    return dynamic_cast<T*>(wxWindow::FindWindowByName(wxString::Format("%d", id), root));
}

// A left click in the middle of the button, as the mouse gives it to the bar.
void Click(wxRibbonButtonBar* bar, int id) {
    const wxRect rect = bar->GetItemRect(id);
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent event(type);
        event.SetPosition(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
        event.SetEventObject(bar);
        bar->GetEventHandler()->ProcessEvent(event);
    }
}

// A person's choice in a widget: wx has already changed the widget and sends the event.
void Choose(wxWindow* widget, wxEventType type, int selection) {
    wxCommandEvent event(type, widget->GetId());
    event.SetInt(selection);
    event.SetEventObject(widget);
    widget->GetEventHandler()->ProcessEvent(event);
}

class RibbonViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Layout(ribbon_);
        frame_ = wxtest::ShowFrame([this](wxFrame* frame, wxSizer* column) {
            view_ = new wxui::RibbonView(frame, ribbon_);
            column->Add(view_, 0, wxEXPAND);
        });
    }
    void TearDown() override { wxtest::Close(frame_); }

    wxRibbonButtonBar* Bar(int id) {
        wxRibbonButtonBar* bar = BarWith(view_, id);
        EXPECT_NE(bar, nullptr) << "no button " << id;
        return bar;
    }
    // Shows the page that holds widget, as a person does before using it.
    void ShowPageOf(wxWindow* widget) {
        while (widget && !dynamic_cast<wxRibbonPage*>(widget)) widget = widget->GetParent();
        ASSERT_NE(widget, nullptr);
        view_->SetActivePage(static_cast<wxRibbonPage*>(widget));
        wxtest::RunPendingUi();
    }

    ui::Ribbon ribbon_;
    wxFrame* frame_ = nullptr;
    wxui::RibbonView* view_ = nullptr;
};

TEST_F(RibbonViewTest, ShowsEveryCategoryWithItsPanelsAndElementsInOrder) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"File", {"File: [57600 menu] (1 a.dat;2 b.dat;)"}},
        {"Function", {"Automation: [32772] | [32831 32832]", "EMCamera: [32776] {32839 FlatField}"}},
        {"Calibration", {"Mesh: X: <32819=0>"}},
        {"TEM Panel", {"Focus: [32787] Step: <32801=500>"}},
    };
    ASSERT_EQ(view_->GetPageCount(), expected.size());
    for (size_t p = 0; p < expected.size(); ++p) {
        wxRibbonPage* page = view_->GetPage(static_cast<int>(p));
        EXPECT_EQ(page->GetLabel().utf8_string(), expected[p].first);
        std::vector<std::string> panels;
        for (auto* panel : ChildrenOf<wxRibbonPanel>(page)) {
            panels.push_back(panel->GetLabel().utf8_string() + ": " + Describe(panel));
        }
        EXPECT_EQ(panels, expected[p].second) << "page " << expected[p].first;
    }
    // The window opens on the first category, not on the application button's.
    EXPECT_EQ(view_->GetActivePage(), 1);
    // An edit is wide enough for the element's width of text.
    EXPECT_GE(Widget<wxTextCtrl>(view_, kStep)->GetSize().x, 40);

    // A new category in the model shows as a page of its own; the ribbon stays on the page it showed.
    view_->SetActivePage(size_t{3});
    ribbon_.AddCategory({"Extra", "", {{"More", {RibbonElement::Button(1, "One")}}}});
    wxtest::RunPendingUi();
    ASSERT_EQ(view_->GetPageCount(), 5u);
    EXPECT_EQ(view_->GetPage(4)->GetLabel(), "Extra");
    EXPECT_EQ(view_->GetActivePage(), 3);
}

TEST_F(RibbonViewTest, AClickOnAButtonRunsItsCommand) {
    std::vector<int> ran;
    for (int id : {kGo, kPause, kStop, kAcquire, kNew})
        ribbon_.OnCommand(id, [&ran, id] { ran.push_back(id); });
    wxtest::RunPendingUi();
    for (int id : {kPause, kAcquire, kGo, kNew}) {
        ShowPageOf(Bar(id));
        Click(Bar(id), id);
    }
    EXPECT_EQ(ran, (std::vector<int>{kPause, kAcquire, kGo, kNew}));
}

TEST_F(RibbonViewTest, WidgetsAreEnabledAsTheUpdateHandlersSayWhenIdle) {
    bool allowed = false;
    int runs = 0;
    for (int id : {kAcquire, kFlatField, kStep}) {
        ribbon_.OnCommand(id, [&runs] { ++runs; });
        ribbon_.OnUpdate(id, [&allowed](ui::RibbonCommandState& state) { state.Enable(allowed); });
    }
    ShowPageOf(Bar(kAcquire));
    auto* flatField = Widget<wxCheckBox>(view_, kFlatField);
    auto* step = Widget<wxTextCtrl>(view_, kStep);
    EXPECT_FALSE(flatField->IsEnabled());
    EXPECT_FALSE(step->IsEnabled());

    // The model would take the press now, but until the loop is idle the button is shown disabled and a
    // disabled button takes no click.
    allowed = true;
    Click(Bar(kAcquire), kAcquire);
    EXPECT_EQ(runs, 0);
    wxtest::RunPendingUi();
    EXPECT_TRUE(flatField->IsEnabled());
    EXPECT_TRUE(step->IsEnabled());
    Click(Bar(kAcquire), kAcquire);
    EXPECT_EQ(runs, 1);

    allowed = false;
    wxtest::RunPendingUi();
    Click(Bar(kAcquire), kAcquire);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(flatField->IsEnabled());
}

TEST_F(RibbonViewTest, TypingReachesTheModelAndTheModelsTextReachesTheEdit) {
    auto* step = Widget<wxTextCtrl>(view_, kStep);
    ASSERT_NE(step, nullptr);
    step->SelectAll();
    step->WriteText("250");
    EXPECT_EQ(ribbon_.GetEditText(kStep), "250");
    step->AppendText("0");
    EXPECT_EQ(ribbon_.GetEditText(kStep), "2500");

    ribbon_.SetEditText(kStep, "125");
    ribbon_.SetEditText(kHoleX, "3");
    wxtest::RunPendingUi();
    EXPECT_EQ(step->GetValue(), "125");
    EXPECT_EQ(Widget<wxTextCtrl>(view_, kHoleX)->GetValue(), "3");
    EXPECT_EQ(ribbon_.GetEditText(kStep), "125");
}

TEST_F(RibbonViewTest, ALabelChangeShows) {
    ribbon_.OnCommand(kPause, [] {});
    ShowPageOf(Bar(kPause));
    const int before = Bar(kPause)->GetItemRect(kPause).width;
    ribbon_.SetLabel(kPause, "Resume the procedure");
    ribbon_.SetLabel(kFlatField, "Flat field");
    wxtest::RunPendingUi();
    EXPECT_GT(Bar(kPause)->GetItemRect(kPause).width, before);
    EXPECT_EQ(Widget<wxCheckBox>(view_, kFlatField)->GetLabel(), "Flat field");
}

TEST_F(RibbonViewTest, TheCheckBoxShowsTheModelsCheckAfterItsPress) {
    bool flatField = true;
    ribbon_.OnCommand(kFlatField, [&flatField] { flatField = !flatField; });
    ribbon_.OnUpdate(kFlatField, [&flatField](ui::RibbonCommandState& state) { state.SetCheck(flatField); });
    wxtest::RunPendingUi();
    auto* box = Widget<wxCheckBox>(view_, kFlatField);
    EXPECT_TRUE(box->GetValue());

    box->SetValue(false);
    Choose(box, wxEVT_CHECKBOX, 0);
    EXPECT_FALSE(flatField);
    EXPECT_FALSE(box->GetValue());

    // A press the model refuses leaves the box as the model has it.
    ribbon_.OnUpdate(kFlatField, [&flatField](ui::RibbonCommandState& state) {
        state.Enable(false);
        state.SetCheck(flatField);
    });
    box->SetValue(true);
    Choose(box, wxEVT_CHECKBOX, 1);
    EXPECT_FALSE(flatField);
    EXPECT_FALSE(box->GetValue());
}

TEST_F(RibbonViewTest, MenuChoicesAndRecentEntriesRunTheirCommandsAndTheLooksRecolour) {
    std::vector<int> ran;
    for (int id : kLooks) {
        ribbon_.OnCommand(id, [this, &ran, id] {
            ran.push_back(id);
            ribbon_.SetLook(id);
        });
    }
    ribbon_.OnCommand(kRecent2, [&ran] { ran.push_back(kRecent2); });
    auto primary = [this] {
        wxColour colours[3];
        view_->GetArtProvider()->GetColourScheme(&colours[0], &colours[1], &colours[2]);
        return colours[0];
    };
    wxtest::RunPendingUi();
    EXPECT_EQ(primary(), wxui::RibbonLookColours(215).primary) << "no look chosen: blue";

    std::vector<int> chosen = {216, 217, 218, 219, 215};
    std::set<unsigned> primaries;
    for (int id : chosen) {
        // A choice in the drop-down menu comes as a menu event to the bar that opened it.
        wxCommandEvent choice(wxEVT_MENU, id);
        Bar(kNew)->GetEventHandler()->ProcessEvent(choice);
        wxtest::RunPendingUi();
        EXPECT_EQ(primary(), wxui::RibbonLookColours(id).primary) << "look " << id;
        primaries.insert(primary().GetRGB());
    }
    EXPECT_EQ(primaries.size(), 5u) << "every look has colours of its own";

    auto* recent = ChildrenOf<wxRibbonPanel>(view_->GetPage(0))[0];
    auto* list = ChildrenOf<wxListBox>(recent).at(0);
    list->SetSelection(1);
    Choose(list, wxEVT_LISTBOX, 1);
    chosen.push_back(kRecent2);
    EXPECT_EQ(ran, chosen);
}

// A page of four panels of arrows around an edit, as the stage and beam moves have them, wider than a
// frame of 900 pixels with its arrows large and narrower with them beside their letters.
class NarrowRibbonTest : public ::testing::Test {
protected:
    static constexpr int kFirstArrow = 32900, kPanels = 4;

    void SetUp() override {
        std::vector<ui::RibbonPanel> panels;
        for (int p = 0; p < kPanels; ++p) {
            const int id = kFirstArrow + 4 * p;
            panels.push_back(
                {"Move " + std::to_string(p),
                 {RibbonElement::Button(id, "X", ui::RibbonIcon::ArrowLeft), RibbonElement::Separator(),
                  RibbonElement::Button(id + 1, "Y", ui::RibbonIcon::ArrowUp),
                  RibbonElement::Edit(id + 100, "", 40, "500"),
                  RibbonElement::Button(id + 2, "Y", ui::RibbonIcon::ArrowDown), RibbonElement::Separator(),
                  RibbonElement::Button(id + 3, "X", ui::RibbonIcon::ArrowRight)}});
        }
        ribbon_.AddCategory({"Moves", "", panels});
        for (int id = kFirstArrow; id < kFirstArrow + 4 * kPanels; ++id)
            ribbon_.OnCommand(id, [this, id] { ran_.push_back(id); });
        frame_ = wxtest::ShowFrame([this](wxFrame* frame, wxSizer* column) {
            view_ = new wxui::RibbonView(frame, ribbon_);
            column->Add(view_, 0, wxEXPAND);
        });
    }
    void TearDown() override { wxtest::Close(frame_); }

    // The new size reaches the bar's layout once the X server and GTK have confirmed it, which takes a while
    // on a loaded machine: the test waits for the arrows it expects.
    bool ResizeUntilArrowsAre(int width, const std::vector<bool>& large) {
        frame_->SetSize(width, 500);
        return wxtest::RunUiUntil([&] { return LargeArrows() == large; });
    }
    // The panels' right edge on the page, and whether each arrow is drawn as a large button.
    int PanelsRight() const {
        int right = 0;
        for (auto* panel : ChildrenOf<wxRibbonPanel>(view_->GetPage(0))) right = panel->GetRect().GetRight();
        return right;
    }
    std::vector<bool> LargeArrows() const {
        std::vector<bool> large;
        for (int id = kFirstArrow; id < kFirstArrow + 4 * kPanels; ++id)
            large.push_back(BarWith(view_, id)->GetItemRect(id).height > 32);
        return large;
    }

    ui::Ribbon ribbon_;
    std::vector<int> ran_;
    wxFrame* frame_ = nullptr;
    wxui::RibbonView* view_ = nullptr;
};

TEST_F(NarrowRibbonTest, ATooWidePageShowsItsArrowsBesideTheirLettersUntilTheBarIsWideEnough) {
    const std::vector<bool> large(4 * kPanels, true), small(4 * kPanels, false);
    EXPECT_EQ(LargeArrows(), large) << "a frame of 1500 pixels has room for the large arrows";

    EXPECT_TRUE(ResizeUntilArrowsAre(900, small)) << "large: " << ::testing::PrintToString(LargeArrows());
    EXPECT_LT(PanelsRight(), view_->GetClientSize().x) << "every panel fits the bar";
    wxRibbonButtonBar* bar = BarWith(view_, kFirstArrow + 5);
    Click(bar, kFirstArrow + 5);
    EXPECT_EQ(ran_, std::vector<int>{kFirstArrow + 5}) << "a narrow arrow runs its command";

    EXPECT_TRUE(ResizeUntilArrowsAre(1500, large)) << "large: " << ::testing::PrintToString(LargeArrows());
}

TEST_F(RibbonViewTest, ALookChosenAsThePagesAreRebuiltReachesThePagesAwaitingTheirDeletion) {
    // The new category rebuilds the pages, and the look comes in the same sync: the old pages are deleted
    // only once the loop is idle, and until then a size event still has them draw.
    ribbon_.AddCategory({"Extra", "", {{"More", {RibbonElement::Button(1, "One")}}}});
    ribbon_.SetLook(216);
    wxTheApp->ProcessPendingEvents();
    const auto pages = ChildrenOf<wxRibbonPage>(view_);
    EXPECT_GT(pages.size(), view_->GetPageCount()) << "the old pages are still there";
    for (wxRibbonPage* page : pages) {
        EXPECT_EQ(page->GetArtProvider(), view_->GetArtProvider());
        page->SetSize(page->GetSize() + wxSize(1, 0));
    }
    wxtest::RunPendingUi();
    EXPECT_EQ(ChildrenOf<wxRibbonPage>(view_).size(), view_->GetPageCount());
}

}  // namespace

namespace {

// The white pixels of a command's picture, as the sum of their offsets from its centre.
wxPoint WhiteWeight(const wxBitmap& bitmap) {
    const wxImage image = bitmap.ConvertToImage();
    wxPoint weight(0, 0);
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            if (image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 255 && image.GetBlue(x, y) == 255) {
                weight += wxPoint(2 * x + 1 - image.GetWidth(), 2 * y + 1 - image.GetHeight());
            }
        }
    }
    return weight;
}

// Buttons with the same label tell their directions apart: each arrow's head, its heavier end, points its
// way.
TEST(CommandIconTest, ArrowsPointTheirWay) {
    using ui::RibbonIcon;
    const wxPoint left = WhiteWeight(wxui::CommandIcon("X", 32, RibbonIcon::ArrowLeft));
    const wxPoint right = WhiteWeight(wxui::CommandIcon("X", 32, RibbonIcon::ArrowRight));
    const wxPoint up = WhiteWeight(wxui::CommandIcon("Y", 32, RibbonIcon::ArrowUp));
    const wxPoint down = WhiteWeight(wxui::CommandIcon("Y", 32, RibbonIcon::ArrowDown));
    EXPECT_LT(left.x, 0);
    EXPECT_GT(right.x, 0);
    EXPECT_LT(up.y, 0);
    EXPECT_GT(down.y, 0);
}

}  // namespace
