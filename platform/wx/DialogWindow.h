#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/ProgramShell.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/DialogControls.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/ReportList.h"
#include "platform/ui/ResultGrid.h"
#include "platform/ui/Thumbnail.h"

namespace wxui {

// What a dialog program's window shows, as models placed in dialog units; no wx types, so callers need no
// wx headers.
struct DialogSpec {
    enum class Kind { Control, Label, Group, Grid, Thumbnail, Combo, ReportList };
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
    ui::ComboBox* combo = nullptr;
    // Dialogs with several combo boxes: the model of each Combo item by its id (combo serves the others).
    std::map<int, ui::ComboBox*> combos;
    ui::ReportList* report = nullptr;
    // Resizable: the report list stretches to the right and bottom edges, the other controls keep their
    // distance from the bottom edge.
    bool resizable = false;
    bool minimiseBox = true;
    // Controls shown greyed out, which a person cannot change.
    std::vector<int> disabled;
    // Not empty: minimising hides the window behind a notification-area icon with this tip (where the desktop
    // has one); a click on the icon restores the window.
    std::string trayTip;
    // Not null: the window menu's own items (the About item), shown as the dialog's context menu, since the
    // window manager's menu takes none.
    ui::PopupMenu* windowMenu = nullptr;
    std::vector<Item> items;
};

// The dialog window that spec describes, for the program's shell to run.
std::unique_ptr<shell::WindowRunner> DialogWindow(DialogSpec spec);

}  // namespace wxui
