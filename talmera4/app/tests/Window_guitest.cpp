// The operator program's window made in this process on a private Xvfb display, from a frame created in a
// fresh home: the module list and the procedure list as the window shows them, the title and the ribbon's
// recent documents following File Open and a chosen recent entry.

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listbox.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/FileDialog.h"
#include "talmera4/app/FrameWindow.h"
#include "talmera4/console/RibbonLayout.h"
#include "talmera4/console/Talmera4App.h"
#include "testsupport/talmera4/SampleModule.h"
#include "testsupport/wx/WxTestScreen.h"

namespace {

// Copies each entry as UTF-8 in list order, so that a whole wxChoice or wxListBox compares with a
// single vector.
std::vector<std::string> Entries(const wxItemContainerImmutable& list) {
    std::vector<std::string> entries;
    for (unsigned i = 0; i < list.GetCount(); ++i) entries.push_back(list.GetString(i).utf8_string());
    return entries;
}

// dynamic_cast gives null both for a missing id and for a control of another type, so one
// ASSERT_NE catches either case.
template <class Control>
Control* Find(wxWindow* under, int id) {
    return dynamic_cast<Control*>(wxWindow::FindWindowById(id, under));
}

// The first list box among the descendants of window: the ribbon's recent documents.
wxListBox* FindListBox(wxWindow* window) {
    // Depth-first: each child is tested before its own descendants, and the first list box found
    // in child order is returned.
    for (wxWindow* child : window->GetChildren()) {
        if (auto* list = dynamic_cast<wxListBox*>(child)) return list;
        if (wxListBox* list = FindListBox(child)) return list;
    }
    return nullptr;
}

class Talmera4WindowTest : public ::testing::Test {
protected:
    // The frame's two creation steps run in this order before a window is made from it;
    // RunPendingUi lets queued events run before the tests read any control.
    void SetUp() override {
        frame.OnCreate();
        frame.OnInitialUpdate();
        window = wxui::NewMainWindow(MainFrameSpec(frame));
        window->Show();
        wxtest::RunPendingUi();
    }
    void TearDown() override {
        // Clears the presenter so that a lambda capturing a test's local answers does not outlive
        // that test.
        ui::SetFileDialogPresenter(nullptr);
        wxtest::Close(window);
    }

    // Members are built in declaration order: home first so that the ini path lies inside it, and
    // app before the frame that takes it by reference.
    TemporaryHome home;
    CTalmera4App app{home.Path() / "Talmera4.ini"};
    CMainFrame frame{app, false};
    wxFrame* window = nullptr;
};

TEST_F(Talmera4WindowTest, TheModuleListHoldsTheFifteenModulesAndShowsTheGlobalSettings) {
    auto* modules = Find<wxChoice>(window, 101);
    ASSERT_NE(modules, nullptr);
    EXPECT_EQ(Entries(*modules),
              (std::vector<std::string>{"Global Setting", "TV Camera", "EM Camera", "Flat Field",
                                        "Display Image", "Save Image", "Link Stage", "Defous Series",
                                        "Auto Focus", "Backlash", "Tilt Series", "Hole Search", "Center Beam",
                                        "Defocus and Center Height", "Continuous Shot"}));
    EXPECT_EQ(modules->GetStringSelection().utf8_string(), "Global Setting");

    auto* procedures = Find<wxChoice>(window, 103);
    ASSERT_NE(procedures, nullptr);
    EXPECT_EQ(Entries(*procedures), std::vector<std::string>{"None"}) << "no procedures in a fresh home";
    EXPECT_NE(Find<wxWindow>(window, 105), nullptr) << "the procedure tree";
}

TEST_F(Talmera4WindowTest, TheTitleAndTheRecentDocumentsFollowOpenAndARecentEntry) {
    EXPECT_EQ(window->GetTitle().utf8_string(), "Untitled - Talmera4");
    wxListBox* recent = FindListBox(window);
    ASSERT_NE(recent, nullptr);
    EXPECT_TRUE(Entries(*recent).empty());

    // Each dialog call hands out and removes the front answer, so the first Open gets /d/a.dat and
    // the second /d/b.dat.
    std::vector<std::string> answers = {"/d/a.dat", "/d/b.dat"};
    ui::SetFileDialogPresenter([&](const std::string&) -> std::optional<std::string> {
        const std::string path = answers.front();
        answers.erase(answers.begin());
        return path;
    });
    for (int i = 0; i < 2; ++i) frame.Ribbon.Press(ID_FILE_OPEN);
    wxtest::RunPendingUi();
    EXPECT_EQ(window->GetTitle().utf8_string(), "b.dat - Talmera4");
    // The latest document is numbered 1: after a.dat and then b.dat, b.dat leads.
    EXPECT_EQ(Entries(*recent), (std::vector<std::string>{"1 /d/b.dat", "2 /d/a.dat"}));

    // A person chooses the second entry.
    recent->SetSelection(1);
    // SetSelection alone sends no event, so the wxEVT_LISTBOX a click would send is built with
    // index 1 and the list box as its source, then processed by the box's own handler.
    wxCommandEvent chosen(wxEVT_LISTBOX, recent->GetId());
    chosen.SetInt(1);
    chosen.SetEventObject(recent);
    recent->GetEventHandler()->ProcessEvent(chosen);
    wxtest::RunPendingUi();
    EXPECT_EQ(window->GetTitle().utf8_string(), "a.dat - Talmera4");
    // The chosen entry moves to position 1 and the other one drops to 2.
    EXPECT_EQ(Entries(*recent), (std::vector<std::string>{"1 /d/a.dat", "2 /d/b.dat"}));
}

}  // namespace
