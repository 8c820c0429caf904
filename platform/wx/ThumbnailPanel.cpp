/*
 * Paints a thumbnail model in a bordered panel. RefreshLater is given a repaint without erasing as
 * its call. OnPaint clears to the parent's background colour and draws the model's rendered canvas
 * at the top-left corner.
 */
#include "platform/wx/ThumbnailPanel.h"

#include <wx/dcbuffer.h>
#include <wx/image.h>

namespace wxui {

ThumbnailPanel::ThumbnailPanel(wxWindow* parent, ui::Thumbnail& thumbnail, const wxPoint& position,
                               const wxSize& size)
    : wxPanel(parent, wxID_ANY, position, size, wxBORDER_SIMPLE), thumbnail_(thumbnail) {
    // wxBG_STYLE_PAINT is needed by wxAutoBufferedPaintDC; OnPaint clears the background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &ThumbnailPanel::OnPaint, this);
    refresh_ = std::make_unique<RefreshLater>(this, thumbnail_, [this] { Refresh(false); });
}

void ThumbnailPanel::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxColour back = GetParent()->GetBackgroundColour();
    dc.SetBackground(wxBrush(back));
    dc.Clear();
    // Render gets the same colour the DC was just cleared with.
    ui::Canvas canvas = thumbnail_.Render(ui::Rgb(back.Red(), back.Green(), back.Blue()));
    // The final true tells wxImage not to take over or free the canvas bytes, so canvas must
    // outlive image; both are locals here.
    wxImage image(canvas.Width(), canvas.Height(), canvas.Rgb(), true);
    dc.DrawBitmap(wxBitmap(image), 0, 0);
}

}  // namespace wxui
