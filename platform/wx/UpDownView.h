#pragma once

#include <wx/window.h>

#include <functional>

namespace wxui {

// An up-down control as narrow as a dialog gives it: two arrows one above the other, each half of its
// height. A click on the upper arrow steps by -1, on the lower one by +1, as the control's default
// reversed range reports them.
class UpDownView : public wxWindow {
public:
    UpDownView(wxWindow* parent, const wxPoint& position, const wxSize& size,
               std::function<void(int delta)> step);

private:
    void OnPaint(wxPaintEvent& event);
    void OnClick(wxMouseEvent& event);
    std::function<void(int delta)> step_;
};

}  // namespace wxui
