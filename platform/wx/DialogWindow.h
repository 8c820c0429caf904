#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/DialogControls.h"
#include "platform/ui/Dispatcher.h"
#include "platform/ui/ResultGrid.h"
#include "platform/ui/Thumbnail.h"

namespace wxui {

// What a dialog program's window shows, as models placed in dialog units; no wx types, so callers need no
// wx headers.
struct DialogSpec {
    enum class Kind { Control, Label, Group, Grid, Thumbnail };
    struct Item {
        Kind kind;
        int id;            // Control: the control's id in the controls model
        std::string text;  // Label and Group: their caption
        int x, y, width, height;
    };
    std::string title;
    int width = 0, height = 0;  // client area, dialog units
    double unitX = 2.0, unitY = 2.0;  // pixels per dialog unit
    ui::DialogControls* controls = nullptr;
    ui::ResultGrid* grid = nullptr;
    ui::Thumbnail* thumbnail = nullptr;
    std::vector<Item> items;
    // Runs on the user-interface thread once the window shows.
    std::function<void()> onStart;
    // The close box was used: the owner does its close and then calls CloseDialogWindow.
    std::function<void()> onCloseRequest;
};

// Runs the wx main loop on the calling thread, which becomes the dispatcher's user-interface thread, with
// the dialog described by spec; message boxes and file dialogs become modal wx dialogs. Returns the exit
// code once the window is closed.
int RunDialogWindow(int argc, char** argv, ui::Dispatcher& dispatcher, const DialogSpec& spec);

// Closes the dialog window (from any thread), which ends RunDialogWindow.
void CloseDialogWindow();

}  // namespace wxui
