/*
 * Runs the program's wx application. Run gives wx only the program's name, records the dispatcher
 * for End, and blocks in wxEntry. While it runs, OnInit installs the dispatcher hooks, runs the
 * create hook, builds and shows the window through makeWindow, and queues the start hook. A close
 * of that window that can be vetoed is refused and handed to the close hook; the program then
 * calls End, which posts a Destroy of the window once no modal dialog is open. shownWindow is the
 * state these pieces share, and it is cleared when its window is destroyed.
 */
#include "platform/wx/ShellApp.h"

#include <wx/app.h>

#include <cstdlib>
#include <vector>

#include "platform/wx/AppHooks.h"
#include "platform/wx/FailedChecks.h"

namespace wxui {

namespace {

// Set by OnInit and cleared by the destroy handler, so End's check never sees a window that has
// already been destroyed.
wxFrame* shownWindow = nullptr;  // touched on the user-interface thread only

// Runs work on the user-interface thread once no modal dialog is open.
void PostAfterModalDialogs(ui::Dispatcher& dispatcher, std::function<void()> work) {
    dispatcher.Post([work = std::move(work)] { wxui::AfterModalDialogs(work); });
}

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
                // A close that cannot be vetoed skips the close hook and destroys the window at
                // once.
                shownWindow->Destroy();
            }
        });
        shownWindow->Bind(wxEVT_DESTROY, [](wxWindowDestroyEvent& event) {
            // The comparison limits the clearing to the shown window itself, and Skip lets other
            // destroy handlers still run.
            if (event.GetWindow() == shownWindow) shownWindow = nullptr;
            event.Skip();
        });
        shownWindow->Show();
        // CallAfter holds the start hook until the loop is running, so it comes after OnInit has
        // returned and the window is shown.
        if (hooks_.start) CallAfter([this] { hooks_.start(); });
        return true;
    }

    int OnExit() override {
        // The hooks are removed before wx tears down, pairing the install in OnInit.
        RemoveAppHooks(dispatcher_);
        return wxApp::OnExit();
    }

private:
    ui::Dispatcher& dispatcher_;
    const shell::ProgramHooks& hooks_;
    const std::function<wxFrame*()>& make_;
};

}  // namespace

void ShowScrollbarsAlways() {
    ::setenv("GTK_OVERLAY_SCROLLING", "0", 0);
}

int ShellWindows::Run(const std::string& program, ui::Dispatcher& dispatcher,
                      const shell::ProgramHooks& hooks) {
    // wx sees the program's name only: the options are the shell's.
    std::vector<char> name(program.begin(), program.end());
    // wxEntry takes a writable, NUL-terminated argv, so the name is copied into a buffer of its
    // own rather than passed from the string.
    name.push_back('\0');
    char* argv[] = {name.data(), nullptr};
    int argc = 1;
    ReportFailedChecksOnStandardError();
    ShowScrollbarsAlways();
    wxApp::SetInstance(new ShellApp(dispatcher, hooks, makeWindow_));
    // Set only while wxEntry runs, so End does nothing before Run starts or after it returns.
    dispatcher_ = &dispatcher;
    const int code = wxEntry(argc, argv);
    dispatcher_ = nullptr;
    return code;
}

void ShellWindows::End() {
    // Read once into a local so the null check and the post use the same pointer, even if Run
    // clears the field meanwhile.
    ui::Dispatcher* dispatcher = dispatcher_;
    if (dispatcher == nullptr) return;
    PostAfterModalDialogs(*dispatcher, [] {
        if (shownWindow) shownWindow->Destroy();
    });
}

void ShellWindows::Close(ui::Dispatcher& dispatcher, std::function<void()> close) {
    PostAfterModalDialogs(dispatcher, std::move(close));
}

}  // namespace wxui
