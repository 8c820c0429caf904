#include "platform/wx/MainWindow.h"

#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "platform/wx/LogNotebook.h"
#include "platform/wx/PicturePanel.h"
#include "platform/wx/PropertyPaneView.h"
#include "platform/wx/ShellApp.h"

namespace wxui {

namespace {

class MainFrame : public wxFrame {
public:
    explicit MainFrame(const FrameSpec& spec)
        : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(spec.title), wxDefaultPosition, wxSize(1500, 900)) {
        manager_.SetManagedWindow(this);
        auto* view = new wxPanel(this);
        view->SetBackgroundColour(*wxWHITE);
        int right = 0, bottom = 0;
        for (const auto& spot : spec.pictures) {
            new PicturePanel(view, *spot.picture, wxPoint(spot.x, spot.y));
            right = std::max(right, spot.x + ui::Picture::kSize + 20);
            bottom = std::max(bottom, spot.y + ui::Picture::kSize + 20);
        }
        view->SetMinSize(wxSize(right, bottom));
        manager_.AddPane(view, wxAuiPaneInfo().CenterPane().Name("view"));
        manager_.AddPane(new LogNotebook(this, *spec.log.tabs, spec.log.lists),
                         wxAuiPaneInfo()
                             .Bottom()
                             .Caption(wxString::FromUTF8(spec.log.caption))
                             .Name("log")
                             .BestSize(100, 220)
                             .MinSize(100, 150)
                             .CloseButton(false));
        manager_.AddPane(new PropertyPaneView(this, *spec.properties.combo, *spec.properties.grid),
                         wxAuiPaneInfo()
                             .Right()
                             .Caption(wxString::FromUTF8(spec.properties.caption))
                             .Name("properties")
                             .BestSize(320, 500)
                             .MinSize(280, 400)
                             .CloseButton(false));
        manager_.Update();
    }
    ~MainFrame() override { manager_.UnInit(); }

private:
    wxAuiManager manager_;
};

}  // namespace

std::unique_ptr<shell::WindowRunner> MainWindow(FrameSpec spec) {
    return std::make_unique<ShellWindows>([spec = std::move(spec)] { return new MainFrame(spec); });
}

}  // namespace wxui
