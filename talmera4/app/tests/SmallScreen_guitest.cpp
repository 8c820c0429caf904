// The operator program's window on a laptop's 1366 x 768 screen, made in this process from a frame whose
// procedure file holds the longest step labels: every pane shows its content at first sight. The property
// grid shows the rows of a module with many properties, the pictures show whole or with their scrollbars
// drawn, every panel of every ribbon category fits the window, no label of the procedure tree is cut, and
// GTK reports nothing critical while the window is made and the module and the category change.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/frame.h>
#include <wx/propgrid/manager.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/treectrl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/wx/PicturePanel.h"
#include "talmera4/app/FrameWindow.h"
#include "talmera4/console/Talmera4App.h"
#include "testsupport/talmera4/SampleModule.h"
#include "testsupport/wx/WxTestScreen.h"

namespace {

constexpr int kScrollbarLeast = 8;  // pixels: GTK's overlay scrollbars take none

// Standard error goes to a file while it lives: GTK's warnings are lines there.
class CapturedStandardError {
public:
    explicit CapturedStandardError(const std::filesystem::path& file) : file_(file) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CapturedStandardError() { Restore(); }
    // Ends the capture and returns what was written, which also goes on to the real standard error.
    std::string Text() {
        Restore();
        std::ifstream in(file_);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::fputs(text.c_str(), stderr);
        return text;
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::filesystem::path file_;
    int saved_ = -1;
};

template <class Control>
std::vector<Control*> FindAll(wxWindow* under) {
    std::vector<Control*> found;
    for (wxWindow* child : under->GetChildren()) {
        if (auto* control = dynamic_cast<Control*>(child)) found.push_back(control);
        for (Control* below : FindAll<Control>(child)) found.push_back(below);
    }
    return found;
}

// Rows of the grid wholly inside its window, counted from the top as it first shows.
int VisibleRows(wxPropertyGrid& grid, int* properties) {
    int rows = 0;
    *properties = 0;
    for (auto it = grid.GetIterator(wxPG_ITERATE_VISIBLE); !it.AtEnd(); ++it) {
        const wxRect rect = grid.GetPropertyRect(*it, *it);
        if (!(*it)->IsCategory()) ++*properties;
        if (rect.GetBottom() < grid.GetClientSize().y) ++rows;
    }
    return rows;
}

// A picture shows whole, or the view's scrollbar across the way it is cut is drawn (it takes room from the
// view's client area).
std::string PictureShowsOrScrolls(const wxui::PicturePanel& picture) {
    const wxWindow& view = *picture.GetParent();
    const wxSize client = view.GetClientSize(), outer = view.GetSize();
    const wxRect rect = picture.GetRect();
    std::string problem;
    if (rect.GetRight() >= client.x && outer.y - client.y < kScrollbarLeast)
        problem += " cut on the right without a horizontal scrollbar;";
    if (rect.GetBottom() >= client.y && outer.x - client.x < kScrollbarLeast)
        problem += " cut at the bottom without a vertical scrollbar;";
    return problem;
}

// Panels of the page outside its window: they would hide behind the page's scroll arrow.
std::vector<std::string> PanelsOutside(wxRibbonPage& page) {
    std::vector<std::string> outside;
    for (wxWindow* child : page.GetChildren()) {
        auto* panel = dynamic_cast<wxRibbonPanel*>(child);
        if (panel == nullptr || !panel->IsShown()) continue;
        const wxRect rect = panel->GetRect();
        if (rect.GetLeft() < 0 || rect.GetRight() >= page.GetClientSize().x)
            outside.push_back(panel->GetLabel().utf8_string());
    }
    return outside;
}

// Labels of the tree that end beyond its window's right edge.
std::vector<std::string> CutLabels(wxTreeCtrl& tree) {
    std::vector<std::string> cut;
    std::vector<wxTreeItemId> pending{tree.GetRootItem()};
    while (!pending.empty()) {
        const wxTreeItemId item = pending.back();
        pending.pop_back();
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk();
             child = tree.GetNextChild(item, cookie)) {
            pending.push_back(child);
        }
        wxRect rect;
        if (item != tree.GetRootItem() && tree.GetBoundingRect(item, rect, true) &&
            rect.GetRight() >= tree.GetClientSize().x) {
            cut.push_back(tree.GetItemText(item).utf8_string());
        }
    }
    return cut;
}

class Talmera4SmallScreenTest : public ::testing::Test {
protected:
    static constexpr int kEmCamera = 2;

    void SetUp() override {
        std::filesystem::create_directories(home.Path() / "setting");
        std::ofstream(home.Path() / "setting" / "Procedure.ini") << "[START] \"Grid\"\n"
                                                                    "S 1008 0 1 0.000000\n"
                                                                    "S 0013 1 1\n"
                                                                    "F 1007 0 1 -60.000000\n"
                                                                    "E 0002 1 1\n"
                                                                    "[END]\n";
        frame.OnCreate();
        frame.OnInitialUpdate();
        window = wxui::NewMainWindow(MainFrameSpec(frame));
        window->Show();
        wxtest::RunPendingUi();
    }
    void TearDown() override { wxtest::Close(window); }

    TemporaryHome home;
    CapturedStandardError standardError{home.Path() / "stderr.txt"};
    CTalmera4App app{home.Path() / "Talmera4.ini"};
    CMainFrame frame{app, false};
    wxFrame* window = nullptr;
};

TEST_F(Talmera4SmallScreenTest, EveryPaneShowsItsContentAtFirstSight) {
    EXPECT_EQ(window->GetRect(), wxRect(0, 0, wxtest::kScreenWidth, wxtest::kScreenHeight));

    frame.Context.FunctionCombo.SelectByUser(kEmCamera);
    wxtest::RunPendingUi();
    auto* manager = dynamic_cast<wxPropertyGridManager*>(wxWindow::FindWindowById(102, window));
    ASSERT_NE(manager, nullptr);
    int properties = 0;
    const int rows = VisibleRows(*manager->GetGrid(), &properties);
    ASSERT_GE(properties, 8) << "the EM camera module shows many properties";
    EXPECT_GE(rows, 8) << "rows of the grid on the screen";
    EXPECT_LE(manager->GetDescBoxHeight(), manager->GetClientSize().y / 4)
        << "the description box stays small";
    const int splitter = manager->GetGrid()->GetSplitterPosition();
    EXPECT_GT(splitter, 0);
    EXPECT_LT(splitter, manager->GetGrid()->GetClientSize().x) << "the names and the values side by side";

    const auto pictures = FindAll<wxui::PicturePanel>(window);
    ASSERT_EQ(pictures.size(), 2u);
    for (const wxui::PicturePanel* picture : pictures) EXPECT_EQ(PictureShowsOrScrolls(*picture), "");

    auto* tree = dynamic_cast<wxTreeCtrl*>(wxWindow::FindWindowById(105, window));
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(frame.Automation.Pane.Tree.FindByPath("Search/Change to Procedure #00") != ui::kNoTreeItem);
    EXPECT_EQ(CutLabels(*tree), std::vector<std::string>{});

    const auto ribbons = FindAll<wxRibbonBar>(window);
    ASSERT_EQ(ribbons.size(), 1u);
    wxRibbonBar& ribbon = *ribbons.front();
    for (size_t p = 0; p < ribbon.GetPageCount(); ++p) {
        ribbon.SetActivePage(p);
        wxtest::RunPendingUi();
        wxRibbonPage& page = *ribbon.GetPage(static_cast<int>(p));
        EXPECT_EQ(PanelsOutside(page), std::vector<std::string>{}) << page.GetLabel();
    }
    frame.Context.FunctionCombo.SelectByUser(0);
    wxtest::RunPendingUi();

    const std::string warnings = standardError.Text();
    EXPECT_EQ(warnings.find("Gtk-CRITICAL"), std::string::npos) << warnings;
}

}  // namespace
