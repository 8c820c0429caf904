#pragma once

#include <string>
#include <vector>

#include "platform/ui/ColorListBox.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Dispatcher.h"
#include "platform/ui/Picture.h"
#include "platform/ui/PropertyGrid.h"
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
    std::string title;
    std::vector<PictureSpot> pictures;  // on the central view, at client positions
    LogPane log;                        // docked at the bottom
    PropertyPane properties;            // docked on the right
};

// True when a display is there to open windows on.
bool DisplayAvailable();

// Runs the wx main loop on the calling thread, which becomes the dispatcher's user-interface
// thread, with the frame spec shows; message boxes become modal wx boxes. Returns the exit code
// when the frame is closed.
int RunWindowed(int argc, char** argv, ui::Dispatcher& dispatcher, const FrameSpec& spec);

}  // namespace wxui
