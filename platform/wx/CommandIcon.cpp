#include "platform/wx/CommandIcon.h"

#include <wx/dcmemory.h>
#include <wx/font.h>

namespace wxui {

namespace {

const wxColour kTiles[] = {{70, 110, 170}, {60, 140, 100}, {170, 100, 50}, {120, 80, 150}, {50, 130, 150}};

wxString Initial(const wxString& label) {
    for (wxUniChar c : label) {
        if (wxIsalnum(c)) return wxString(c).Upper();
    }
    return "?";
}

}  // namespace

wxBitmap CommandIcon(const wxString& label, int size) {
    size_t hash = 0;
    for (wxUniChar c : label) hash = hash * 31 + static_cast<size_t>(c.GetValue());
    wxBitmap bitmap(size, size, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(kTiles[hash % std::size(kTiles)]));
    dc.Clear();
    dc.SetFont(wxFont(wxFontInfo(size * 0.55).Bold()));
    dc.SetTextForeground(*wxWHITE);
    const wxString initial = Initial(label);
    const wxSize extent = dc.GetTextExtent(initial);
    dc.DrawText(initial, (size - extent.x) / 2, (size - extent.y) / 2);
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

}  // namespace wxui
