#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shell/ProgramShell.h"
#include "platform/ui/ColorListBox.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Picture.h"
#include "platform/ui/PropertyGrid.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TabControl.h"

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
    // For now an empty panel under its caption; its procedure list and step tree join it later.
    struct ProcedurePane {
        std::string caption;  // empty: no pane
    };
    std::string title;
    std::vector<PictureSpot> pictures;   // on the central view, at client positions
    LogPane log;                         // docked at the bottom
    PropertyPane properties;             // docked on the right
    ProcedurePane procedure;             // docked on the left
    ui::Ribbon* ribbon = nullptr;        // above everything else; none when null
    ui::StatusBar* statusBar = nullptr;  // at the bottom edge; none when null
};

// The main window that spec describes, for the program's shell to run.
std::unique_ptr<shell::WindowRunner> MainWindow(FrameSpec spec);

}  // namespace wxui
