#pragma once

#include <wx/statusbr.h>

#include <memory>

#include "platform/ui/StatusBar.h"
#include "platform/wx/RefreshLater.h"

namespace wxui {

// A wxStatusBar showing a ui::StatusBar: the panes from the left, each as wide as its text, then an empty
// field that takes the rest, then the extended panes at the right end.
class StatusBarView : public wxStatusBar {
public:
    StatusBarView(wxWindow* parent, ui::StatusBar& model);

private:
    void Sync();

    ui::StatusBar& model_;
    std::unique_ptr<RefreshLater> refresh_;
};

}  // namespace wxui
