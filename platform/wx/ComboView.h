#pragma once

#include <wx/choice.h>

#include <memory>

#include "platform/ui/ComboBox.h"
#include "platform/wx/RefreshLater.h"

namespace wxui {

// A drop-down list over a combo box model: the model's entries and selection, kept up to date; a person's
// choice goes to the model's SelectByUser.
class ComboView : public wxChoice {
public:
    ComboView(wxWindow* parent, wxWindowID id, ui::ComboBox& combo);

private:
    void Sync();

    ui::ComboBox& combo_;
    std::unique_ptr<RefreshLater> refresh_;
};

}  // namespace wxui
