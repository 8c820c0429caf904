/*
 * Draws a square command icon of size pixels. The tile is coloured from a hash of the label, and
 * it shows either the label's first letter or digit in bold white, or a white arrow turned to the
 * icon's direction. The arrow's outline is given in unit coordinates, turned about the centre,
 * then scaled to the tile.
 */
#include "platform/wx/CommandIcon.h"

#include <wx/dcmemory.h>
#include <wx/font.h>

#include <iterator>

namespace wxui {

namespace {

const wxColour kTiles[] = {{70, 110, 170}, {60, 140, 100}, {170, 100, 50}, {120, 80, 150}, {50, 130, 150}};

wxString Initial(const wxString& label) {
    for (wxUniChar c : label) {
        // The first letter or digit, upper-cased; a label with neither shows "?".
        if (wxIsalnum(c)) return wxString(c).Upper();
    }
    return "?";
}

// An arrow pointing right, its head heavier than its shaft, turned by quarter turns (0 right, 1 up, 2 left, 3
// down).
void DrawArrow(wxDC& dc, int size, int quarterTurns) {
    const double s = size;
    const double shape[][2] = {{0.25, 0.42}, {0.5, 0.42}, {0.5, 0.2},  {0.85, 0.5},
                               {0.5, 0.8},   {0.5, 0.58}, {0.25, 0.58}};
    wxPoint points[std::size(shape)];
    for (size_t i = 0; i < std::size(shape); ++i) {
        // The point is moved so the tile's centre is the origin, turned there, then moved back
        // when scaled. The tip (0.85, 0.5) at size 32 lands at (27, 16) unturned.
        double x = shape[i][0] - 0.5, y = shape[i][1] - 0.5;
        for (int q = 0; q < quarterTurns; ++q) {
            // Each turn maps (x, y) to (y, -x). The tip offset (0.35, 0) becomes (0, -0.35), which
            // points up because screen y grows downward.
            const double turned = y;  // a quarter turn counter-clockwise on the screen, y down
            y = -x;
            x = turned;
        }
        points[i] = wxPoint(static_cast<int>((x + 0.5) * s), static_cast<int>((y + 0.5) * s));
    }
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawPolygon(static_cast<int>(std::size(points)), points);
}

int QuarterTurns(ui::RibbonIcon icon) {
    switch (icon) {
        case ui::RibbonIcon::ArrowUp:
            return 1;
        case ui::RibbonIcon::ArrowLeft:
            return 2;
        case ui::RibbonIcon::ArrowDown:
            return 3;
        default:
            // Icons other than the three named arrows, apart from Initial, which never reaches
            // here, draw the arrow pointing right.
            return 0;
    }
}

}  // namespace

wxBitmap CommandIcon(const wxString& label, int size, ui::RibbonIcon icon) {
    size_t hash = 0;
    // The same label always gives the same tile colour; for "A" (65), 65 % 5 = 0 picks the first
    // tile.
    for (wxUniChar c : label) hash = hash * 31 + static_cast<size_t>(c.GetValue());
    wxBitmap bitmap(size, size, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(kTiles[hash % std::size(kTiles)]));
    dc.Clear();
    if (icon == ui::RibbonIcon::Initial) {
        dc.SetFont(wxFont(wxFontInfo(size * 0.55).Bold()));
        dc.SetTextForeground(*wxWHITE);
        const wxString initial = Initial(label);
        const wxSize extent = dc.GetTextExtent(initial);
        dc.DrawText(initial, (size - extent.x) / 2, (size - extent.y) / 2);
    } else {
        DrawArrow(dc, size, QuarterTurns(icon));
    }
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

}  // namespace wxui
