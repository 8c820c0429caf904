#pragma once

#include <wx/app.h>

#include <functional>

#include "platform/ui/Dispatcher.h"

namespace wxui {

// Makes the wx loop of app the dispatcher's user-interface thread and shows message boxes and the open and
// save file dialogs as modal wx dialogs on it (a worker asking for one waits until it is closed; a posted
// message box is queued and the worker goes on). A wait on that thread (Dispatcher::Serve) lets the windows
// repaint; a person's input waits for the loop.
void InstallAppHooks(wxApp& app, ui::Dispatcher& dispatcher);
// Undoes InstallAppHooks and stops the dispatcher; called when the loop ends.
void RemoveAppHooks(ui::Dispatcher& dispatcher);

// The program is closing: runs work at once, or, while message boxes or file dialogs are open, ends them
// (answered OK, or cancelled) and runs work from the loop once the last has returned, since a dialog's loop
// that ran it would return into a window already gone. Dialogs asked for from then on are answered at once
// without showing. On the user-interface thread.
void AfterModalDialogs(std::function<void()> work);

}  // namespace wxui
