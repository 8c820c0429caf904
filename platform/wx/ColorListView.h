#pragma once

#include <wx/vlbox.h>

#include <memory>

#include "platform/ui/ColorListBox.h"
#include "platform/wx/RefreshLater.h"

namespace wxui {

// A custom-drawn list of a coloured list model; follows its rows and selection.
class ColorListView : public wxVListBox {
public:
    ColorListView(wxWindow* parent, ui::ColorListBox& list);

private:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;
    void Sync();

    ui::ColorListBox& list_;
    std::unique_ptr<RefreshLater> refresh_;
};

}  // namespace wxui
