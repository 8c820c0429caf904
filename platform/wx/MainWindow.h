#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shell/ProgramShell.h"
#include "platform/ui/CheckTree.h"
#include "platform/ui/ColorListBox.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Picture.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/PropertyGrid.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TabControl.h"
#include "platform/ui/WindowTitle.h"

class wxFrame;

namespace wxui {

// What a program's main window shows, as models; no wx types, so callers need no wx headers.
struct FrameSpec {
    struct PictureSpot {
        ui::Picture* picture;
        int x, y;
    };
    struct LogPane {
        std::string caption;
        ui::TabControl* tabs;
        std::vector<ui::ColorListBox*> lists;  // one per tab, in tab order
    };
    struct PropertyPane {
        std::string caption;
        ui::ComboBox* combo;
        ui::PropertyGrid* grid;
    };
    // A combo box (control 103) over a check-box tree (control 105) with the tree's context menu.
    struct ProcedurePane {
        std::string caption;  // empty: no pane
        ui::ComboBox* combo = nullptr;
        ui::CheckTree* tree = nullptr;
        ui::PopupMenu* contextMenu = nullptr;  // none when null
    };
    ui::WindowTitle* title = nullptr;    // the title bar's text as it changes; empty when null
    std::vector<PictureSpot> pictures;   // on the central view, at client positions
    LogPane log;                         // docked at the bottom
    PropertyPane properties;             // docked on the right
    ProcedurePane procedure;             // docked on the left
    ui::Ribbon* ribbon = nullptr;        // above everything else; none when null
    ui::StatusBar* statusBar = nullptr;  // at the bottom edge; none when null
};

// The main window that spec describes, for the program's shell to run.
std::unique_ptr<shell::WindowRunner> MainWindow(FrameSpec spec);
// The same window made at once, not shown, on the running wx application's user-interface thread.
wxFrame* NewMainWindow(const FrameSpec& spec);

}  // namespace wxui
