#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shell/ProgramShell.h"
#include "platform/ui/DialogControls.h"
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
    int width = 0, height = 0;        // client area, dialog units
    double unitX = 2.0, unitY = 2.0;  // pixels per dialog unit
    ui::DialogControls* controls = nullptr;
    ui::ResultGrid* grid = nullptr;
    ui::Thumbnail* thumbnail = nullptr;
    std::vector<Item> items;
};

// The dialog window that spec describes, for the program's shell to run.
std::unique_ptr<shell::WindowRunner> DialogWindow(DialogSpec spec);

}  // namespace wxui
