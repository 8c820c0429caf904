#pragma once

#include <wx/app.h>

#include "platform/ui/Dispatcher.h"

namespace wxui {

// Makes the wx loop of app the dispatcher's user-interface thread and shows message boxes and the open and
// save file dialogs as modal wx dialogs on it (a worker asking for one waits until it is closed; a posted
// message box is queued and the worker goes on). A wait on that thread (Dispatcher::Serve) lets the windows
// repaint; a person's input waits for the loop.
void InstallAppHooks(wxApp& app, ui::Dispatcher& dispatcher);
// Undoes InstallAppHooks and stops the dispatcher; called when the loop ends.
void RemoveAppHooks(ui::Dispatcher& dispatcher);

}  // namespace wxui
