#include "platform/wx/MainWindow.h"

#include <wx/aui/framemanager.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>

#include "platform/wx/ComboTreeView.h"
#include "platform/wx/LogNotebook.h"
#include "platform/wx/PicturePanel.h"
#include "platform/wx/PropertyPaneView.h"
#include "platform/wx/RefreshLater.h"
#include "platform/wx/RibbonView.h"
#include "platform/wx/ShellApp.h"
#include "platform/wx/StatusBarView.h"

namespace wxui {

namespace {

wxAuiPaneInfo DockedPane(const std::string& caption, const char* name) {
    return wxAuiPaneInfo().Caption(wxString::FromUTF8(caption)).Name(name).CloseButton(false);
}

// The window's size where the screen has room: the two pictures between the side panes.
constexpr int kFullWidth = 1720, kFullHeight = 1000;

// The window's place: the top left of the screen's work area, as large as the full size or the work area,
// whichever is smaller.
wxRect FittedToScreen() {
    const wxRect area = wxDisplay(0u).GetClientArea();
    return wxRect(area.GetTopLeft(),
                  wxSize(std::min(kFullWidth, area.width), std::min(kFullHeight, area.height)));
}

// The ribbon across the top, the status bar at the bottom edge, and between them the panes, docked
// around the central view with the pictures. The window fits the screen; on a small screen the view
// scrolls to show the pictures.
class MainFrame : public wxFrame {
public:
    explicit MainFrame(const FrameSpec& spec)
        : wxFrame(nullptr, wxID_ANY, wxString(), FittedToScreen().GetTopLeft(), FittedToScreen().GetSize()) {
        if (spec.title != nullptr) {
            ui::WindowTitle& title = *spec.title;
            titleRefresh_ = std::make_unique<RefreshLater>(
                this, title, [this, &title] { SetTitle(wxString::FromUTF8(title.Get())); });
            SetTitle(wxString::FromUTF8(title.Get()));
        }
        auto* docks = new wxPanel(this);
        manager_.SetManagedWindow(docks);
        auto* view = new wxScrolledWindow(docks);
        view->SetBackgroundColour(*wxWHITE);
        int right = 0, bottom = 0;
        for (const auto& spot : spec.pictures) {
            new PicturePanel(view, *spot.picture, wxPoint(spot.x, spot.y));
            right = std::max(right, spot.x + ui::Picture::kSize + 20);
            bottom = std::max(bottom, spot.y + ui::Picture::kSize + 20);
        }
        view->SetVirtualSize(right, bottom);
        view->SetScrollRate(10, 10);
        manager_.AddPane(view, wxAuiPaneInfo().CenterPane().Name("view"));
        manager_.AddPane(new LogNotebook(docks, *spec.log.tabs, spec.log.lists),
                         DockedPane(spec.log.caption, "log").Bottom().BestSize(100, 220).MinSize(100, 120));
        manager_.AddPane(
            new PropertyPaneView(docks, *spec.properties.combo, *spec.properties.grid),
            DockedPane(spec.properties.caption, "properties").Right().BestSize(320, 500).MinSize(280, 200));
        if (!spec.procedure.caption.empty()) {
            const auto& pane = spec.procedure;
            auto* procedure = new ComboTreeView(docks, *pane.combo, kProcedureComboId, *pane.tree,
                                                kProcedureTreeId, pane.contextMenu);
            // As wide as the tree's longest label, with room for the tree's vertical scrollbar.
            const int width = std::max(
                kProcedureWidth, procedure->GetBestSize().x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X));
            manager_.AddPane(
                procedure,
                DockedPane(pane.caption, "procedure").Left().BestSize(width, 500).MinSize(200, 200));
        }
        auto* column = new wxBoxSizer(wxVERTICAL);
        if (spec.ribbon != nullptr) column->Add(new RibbonView(this, *spec.ribbon), 0, wxEXPAND);
        column->Add(docks, 1, wxEXPAND);
        SetSizer(column);
        if (spec.statusBar != nullptr) SetStatusBar(new StatusBarView(this, *spec.statusBar));
        // The docks take their size from the frame first: panes laid out in a still tiny panel would be
        // given negative widths (the property grid's description box among them).
        Layout();
        manager_.Update();
    }
    ~MainFrame() override {
        titleRefresh_.reset();
        manager_.UnInit();
    }

private:
    static constexpr int kProcedureComboId = 103, kProcedureTreeId = 105, kProcedureWidth = 220;
    wxAuiManager manager_;
    std::unique_ptr<RefreshLater> titleRefresh_;
};

}  // namespace

std::unique_ptr<shell::WindowRunner> MainWindow(FrameSpec spec) {
    return std::make_unique<ShellWindows>([spec = std::move(spec)] { return NewMainWindow(spec); });
}

wxFrame* NewMainWindow(const FrameSpec& spec) {
    return new MainFrame(spec);
}

}  // namespace wxui
