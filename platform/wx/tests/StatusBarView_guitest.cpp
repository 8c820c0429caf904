// The wx status bar over a status bar model: panes from the left, extended panes at the right end, texts
// that follow the model.

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <string>
#include <vector>

#include "platform/wx/StatusBarView.h"
#include "testsupport/wx/WxTestScreen.h"

namespace {

std::vector<std::string> Fields(wxStatusBar* bar) {
    std::vector<std::string> texts;
    for (int i = 0; i < bar->GetFieldsCount(); ++i) {
        texts.push_back(bar->GetStatusText(i).utf8_string() + (bar->GetStatusWidth(i) < 0 ? "*" : ""));
    }
    return texts;
}

TEST(StatusBarViewTest, ShowsThePanesInPlaceAndTheirTextsAsTheyChange) {
    ui::StatusBar model;
    model.AddElement(120, "Pane 1");
    model.AddExtendedElement(121, "Pane 2");
    model.AddElement(122, "Ready");
    wxStatusBar* bar = nullptr;
    wxFrame* frame = wxtest::ShowFrame([&](wxFrame* window, wxSizer*) {
        bar = new wxui::StatusBarView(window, model);
        window->SetStatusBar(bar);
    });
    // The empty field that takes the rest of the width is marked *.
    EXPECT_EQ(Fields(bar), (std::vector<std::string>{"Pane 1", "Ready", "*", "Pane 2"}));
    EXPECT_GE(bar->GetStatusWidth(0), bar->GetTextExtent("Pane 1").x);

    model.SetPaneText(121, "Acquiring a long image");
    model.AddExtendedElement(123, "x");
    wxtest::RunPendingUi();
    EXPECT_EQ(Fields(bar), (std::vector<std::string>{"Pane 1", "Ready", "*", "Acquiring a long image", "x"}));
    EXPECT_GE(bar->GetStatusWidth(3), bar->GetTextExtent("Acquiring a long image").x);
    wxtest::Close(frame);
}

}  // namespace
