/*
 * A custom up-down control. OnPaint draws two stacked button faces in system colours, each with a
 * centred triangle. OnClick calls step with -1 for a press in the upper half and +1 otherwise,
 * using the same half split as the drawing.
 */
#include "platform/wx/UpDownView.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <utility>

namespace wxui {

UpDownView::UpDownView(wxWindow* parent, const wxPoint& position, const wxSize& size,
                       std::function<void(int delta)> step)
    : wxWindow(parent, wxID_ANY, position, size), step_(std::move(step)) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &UpDownView::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &UpDownView::OnClick, this);
    // A quick second click arrives as a double click, so it is bound too, so that it still steps.
    Bind(wxEVT_LEFT_DCLICK, &UpDownView::OnClick, this);
}

void UpDownView::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    // For an odd height the lower face gets the extra pixel: height 21 gives an upper half of 10
    // and a lower of 11.
    const int half = size.y / 2;
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.DrawRectangle(0, 0, size.x, half);
    dc.DrawRectangle(0, half, size.x, size.y - half);
    // Each arrow a triangle centred in its half, as wide as the half is high (within the width).
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)));
    // Side is bounded by width minus 4 and half minus 2, and is never under 2. For 16 by 40: half
    // 20, side min(12, 18) = 12, left 2, rise 6, upTop 7, downTop 20 + (20 - 6) / 2 = 27.
    const int side = std::max(2, std::min(size.x - 4, half - 2));
    const int left = (size.x - side) / 2, rise = side / 2;
    const int upTop = (half - rise) / 2, downTop = half + (size.y - half - rise) / 2;
    const wxPoint up[] = {{left, upTop + rise}, {left + side, upTop + rise}, {left + side / 2, upTop}};
    const wxPoint down[] = {{left, downTop}, {left + side, downTop}, {left + side / 2, downTop + rise}};
    dc.DrawPolygon(3, up);
    dc.DrawPolygon(3, down);
}

void UpDownView::OnClick(wxMouseEvent& event) {
    // The split matches OnPaint: a y above the midpoint is the upper arrow, giving -1.
    step_(event.GetY() < GetClientSize().y / 2 ? -1 : 1);
}

}  // namespace wxui
