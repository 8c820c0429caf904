#include "platform/wx/ShellApp.h"

#include <wx/app.h>

#include <vector>

#include "platform/wx/AppHooks.h"

namespace wxui {

namespace {

wxFrame* shownWindow = nullptr;  // touched on the user-interface thread only

class ShellApp : public wxApp {
public:
    ShellApp(ui::Dispatcher& dispatcher, const shell::ProgramHooks& hooks,
             const std::function<wxFrame*()>& make)
        : dispatcher_(dispatcher), hooks_(hooks), make_(make) {}

    bool OnInit() override {
        InstallAppHooks(*this, dispatcher_);
        if (hooks_.create) hooks_.create();
        shownWindow = make_();
        shownWindow->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            // The program does its close and then ends the loop through End.
            if (event.CanVeto()) {
                event.Veto();
                hooks_.close();
            } else {
                shownWindow->Destroy();
            }
        });
        shownWindow->Bind(wxEVT_DESTROY, [](wxWindowDestroyEvent& event) {
            if (event.GetWindow() == shownWindow) shownWindow = nullptr;
            event.Skip();
        });
        shownWindow->Show();
        if (hooks_.start) CallAfter([this] { hooks_.start(); });
        return true;
    }

    int OnExit() override {
        RemoveAppHooks(dispatcher_);
        return wxApp::OnExit();
    }

private:
    ui::Dispatcher& dispatcher_;
    const shell::ProgramHooks& hooks_;
    const std::function<wxFrame*()>& make_;
};

}  // namespace

int ShellWindows::Run(const std::string& program, ui::Dispatcher& dispatcher,
                      const shell::ProgramHooks& hooks) {
    // wx sees the program's name only: the options are the shell's.
    std::vector<char> name(program.begin(), program.end());
    name.push_back('\0');
    char* argv[] = {name.data(), nullptr};
    int argc = 1;
    wxApp::SetInstance(new ShellApp(dispatcher, hooks, makeWindow_));
    return wxEntry(argc, argv);
}

void ShellWindows::End() {
    if (wxTheApp == nullptr) return;
    wxTheApp->CallAfter([] {
        if (shownWindow) shownWindow->Destroy();
    });
}

}  // namespace wxui
