#include "platform/wx/MainWindow.h"

#include <wx/app.h>
#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdlib>

#include "platform/wx/AppHooks.h"
#include "platform/wx/LogNotebook.h"
#include "platform/wx/PicturePanel.h"
#include "platform/wx/PropertyPaneView.h"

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

class App : public wxApp {
public:
    App(ui::Dispatcher& dispatcher, const FrameSpec& spec) : dispatcher_(dispatcher), spec_(spec) {}

    bool OnInit() override {
        InstallAppHooks(*this, dispatcher_);
        auto* frame = new MainFrame(spec_);
        frame->Show();
        return true;
    }

    int OnExit() override {
        RemoveAppHooks(dispatcher_);
        return wxApp::OnExit();
    }

private:
    ui::Dispatcher& dispatcher_;
    const FrameSpec& spec_;
};

}  // namespace

bool DisplayAvailable() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

int RunWindowed(int argc, char** argv, ui::Dispatcher& dispatcher, const FrameSpec& spec) {
    wxApp::SetInstance(new App(dispatcher, spec));
    return wxEntry(argc, argv);
}

}  // namespace wxui
