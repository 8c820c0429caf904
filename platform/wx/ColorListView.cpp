/*
 * Draws the rows of a coloured list model in a wxVListBox. Each row's fill, focus rectangle, ink
 * and text come from PaintRow, and the look gives the background, row height and text indent. Sync
 * copies the row count and selection from the model and repaints; it runs at construction and
 * through RefreshLater.
 */
#include "platform/wx/ColorListView.h"

#include <wx/dc.h>
#include <wx/renderer.h>

namespace wxui {

namespace {
wxColour ToWx(ui::Colour c) {
    return wxColour(ui::RedOf(c), ui::GreenOf(c), ui::BlueOf(c));
}
}  // namespace

ColorListView::ColorListView(wxWindow* parent, ui::ColorListBox& list)
    : wxVListBox(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL), list_(list) {
    SetBackgroundColour(ToWx(list_.GetLook().background));
    // A person's selection goes to the model, which Sync then reads back.
    Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) { list_.SetCurSel(event.GetSelection()); });
    // A right click only gives the list the focus.
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent&) { SetFocus(); });
    refresh_ = std::make_unique<RefreshLater>(this, list_, [this] { Sync(); });
    Sync();
}

void ColorListView::Sync() {
    SetItemCount(static_cast<size_t>(list_.GetCount()));
    int selection = list_.GetCurSel();
    // A negative selection, meaning none, leaves the control's selection and scroll position
    // unchanged.
    if (selection >= 0) {
        SetSelection(selection);
        ScrollToRow(static_cast<size_t>(selection));
    }
    Refresh(false);
}

void ColorListView::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
    auto paint = list_.PaintRow(static_cast<int>(n));
    // When the model gives no paint for a row, nothing is drawn.
    if (!paint) return;
    dc.SetBrush(wxBrush(ToWx(paint->fill)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);
    if (paint->focus) {
        wxRendererNative::Get().DrawFocusRect(const_cast<ColorListView*>(this), dc, rect);
    }
}

void ColorListView::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
    auto paint = list_.PaintRow(static_cast<int>(n));
    if (!paint) return;
    dc.SetTextForeground(ToWx(paint->ink));
    wxCoord width = 0, height = 0;
    dc.GetTextExtent(wxString::FromUTF8(paint->text), &width, &height);
    // The text is centred vertically: a 20-pixel row with 14-pixel text gives y = rect.y + 3.
    dc.DrawText(wxString::FromUTF8(paint->text), rect.x + list_.GetLook().textLeft,
                rect.y + (rect.height - height) / 2);
}

wxCoord ColorListView::OnMeasureItem(size_t) const {
    // Every row has the look's single row height, whatever its index.
    return list_.GetLook().rowHeight;
}

}  // namespace wxui
