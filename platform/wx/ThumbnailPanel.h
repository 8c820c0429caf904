#pragma once

#include <wx/panel.h>

#include <memory>

#include "platform/ui/Thumbnail.h"
#include "platform/wx/RefreshLater.h"

namespace wxui {

// Shows a thumbnail model in a framed picture control, the thumbnail's area at its top-left corner.
class ThumbnailPanel : public wxPanel {
public:
    ThumbnailPanel(wxWindow* parent, ui::Thumbnail& thumbnail, const wxPoint& position, const wxSize& size);

private:
    void OnPaint(wxPaintEvent& event);
    ui::Thumbnail& thumbnail_;
    std::unique_ptr<RefreshLater> refresh_;
};

}  // namespace wxui
