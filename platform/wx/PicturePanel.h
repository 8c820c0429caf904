#pragma once

#include <wx/panel.h>

#include <memory>

#include "platform/ui/Picture.h"
#include "platform/wx/RefreshLater.h"

namespace wxui {

// Shows a picture model with its overlays, 512 x 512, and forwards mouse clicks to it.
class PicturePanel : public wxPanel {
public:
    PicturePanel(wxWindow* parent, ui::Picture& picture, const wxPoint& position);

private:
    void OnPaint(wxPaintEvent& event);
    ui::Picture& picture_;
    std::unique_ptr<RefreshLater> refresh_;
};

}  // namespace wxui
