#pragma once

#include <wx/frame.h>

#include <atomic>
#include <functional>
#include <string>

#include "platform/shell/ProgramShell.h"

namespace wxui {

// The programs' one wx application: its loop is the dispatcher's user-interface thread, message boxes and
// file dialogs become modal wx dialogs; the create hook runs before makeWindow builds the window, the start
// hook once the window shows, and the window's close box runs the close hook.
// Before wx starts: a pane that scrolls shows its scrollbars at all times, as on Windows, where GTK would
// overlay them only while the pointer is over the pane (and the operator would not see that it scrolls). A
// GTK_OVERLAY_SCROLLING of the user's own is kept.
void ShowScrollbarsAlways();

class ShellWindows : public shell::WindowRunner {
public:
    explicit ShellWindows(std::function<wxFrame*()> makeWindow) : makeWindow_(std::move(makeWindow)) {}

    int Run(const std::string& program, ui::Dispatcher& dispatcher,
            const shell::ProgramHooks& hooks) override;
    // Destroys the window, which ends the loop, once the modal dialogs it would take along are closed.
    void End() override;
    // Closes the modal dialogs first: the close runs once their loops have returned.
    void Close(ui::Dispatcher& dispatcher, std::function<void()> close) override;

private:
    std::function<wxFrame*()> makeWindow_;
    std::atomic<ui::Dispatcher*> dispatcher_{nullptr};  // during Run
};

}  // namespace wxui
