#pragma once

#include <wx/aui/auibook.h>

#include <memory>
#include <vector>

#include "platform/ui/ColorListBox.h"
#include "platform/ui/TabControl.h"
#include "platform/wx/RefreshLater.h"

namespace wxui {

// A tab control model over coloured lists: an AUI notebook with its tabs at the bottom.
class LogNotebook : public wxAuiNotebook {
public:
    LogNotebook(wxWindow* parent, ui::TabControl& tabs, const std::vector<ui::ColorListBox*>& lists);

private:
    void Sync();
    ui::TabControl& tabs_;
    std::unique_ptr<RefreshLater> refresh_;
};

}  // namespace wxui
