/*
 * Draws a Picture model's canvas into a panel of the picture's fixed size. Left and right clicks
 * are forwarded to the model in panel pixels, and model changes schedule a repaint through
 * RefreshLater.
 */
#include "platform/wx/PicturePanel.h"

#include <wx/dcbuffer.h>
#include <wx/image.h>

namespace wxui {

PicturePanel::PicturePanel(wxWindow* parent, ui::Picture& picture, const wxPoint& position)
    : wxPanel(parent, wxID_ANY, position, wxSize(ui::Picture::kSize, ui::Picture::kSize), wxBORDER_NONE),
      picture_(picture) {
    // wxAutoBufferedPaintDC needs the paint background style, and without it the background would
    // be erased before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &PicturePanel::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
        picture_.Click(ui::MouseButton::Left, event.GetX(), event.GetY());
        event.Skip();
    });
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& event) {
        picture_.Click(ui::MouseButton::Right, event.GetX(), event.GetY());
        // Skip lets the default click handling, such as taking focus, still run.
        event.Skip();
    });
    // Refresh(false) repaints without erasing, since OnPaint covers every pixel.
    refresh_ = std::make_unique<RefreshLater>(this, picture_, [this] { Refresh(false); });
}

void PicturePanel::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    ui::Canvas canvas = picture_.View();
    // The image uses the canvas's RGB bytes in place without owning them, so canvas must stay
    // alive until the bitmap is made on the next line.
    wxImage image(canvas.Width(), canvas.Height(), canvas.Rgb(), true);
    dc.DrawBitmap(wxBitmap(image), 0, 0);
}

}  // namespace wxui
