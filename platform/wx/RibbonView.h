#pragma once

#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Ribbon.h"
#include "platform/wx/RefreshLater.h"

namespace wxui {

// A wxRibbonBar showing a ui::Ribbon. wx has no application button: the main category is the first page,
// and the ribbon opens on the first category after it. In a panel, a run of buttons is a button bar, a
// separator a vertical line, an edit a text box of the element's width after its label, a check box a
// check box, a menu a drop-down button of the bar and a recent list a list box; an edit's or a check box's
// widget is named by its command id, in decimal. The quick-access commands are not shown: wx's ribbon
// has no quick-access bar.
// A click, a menu choice or a chosen recent entry goes to the model's Press, typing to SetEditText. While
// the loop is idle the model's update handlers are polled; the model's states, edit texts, look and the
// labels of buttons and check boxes reach the widgets, and a change of its layout rebuilds the pages.
// A button's checked state is not shown (wx draws no checked plain button); a menu item's is.
// A page whose panels are wider than the bar, even with wx's own stacking of buttons, shows its arrow
// buttons (whose labels are a letter) at the middle size, a small arrow beside the label, which wx does not
// do for a button alone in its bar; it shows them large again once the bar is wide enough.
class RibbonView : public wxRibbonBar {
public:
    RibbonView(wxWindow* parent, ui::Ribbon& ribbon);
    ~RibbonView() override;

private:
    using Kind = ui::RibbonElementKind;
    // An element as it is shown, in the order of the model's pages, panels and elements.
    struct Shown {
        Kind kind;
        int id;                       // the command; a menu's drop-down button
        wxWindow* control = nullptr;  // a button's or a menu's bar, or the element's own widget
        std::string label;
        bool enabled = true;
        std::vector<int> items;  // a menu's or a recent list's commands, in its order
    };
    std::vector<ui::RibbonCategory> Pages() const;
    void Rebuild();
    void AddPanel(wxRibbonPage* page, const ui::RibbonPanel& model, bool narrow);
    // The width the page's panels take side by side, as they are built.
    int PanelsWidth(wxRibbonPage& page) const;
    // Whether page i is to be built narrow at the bar's width; false while its wide width is not known.
    bool WantsNarrow(size_t i) const;
    bool NarrowPagesChange() const;
    void AddEdit(wxWindow* panel, wxSizer* row, const ui::RibbonElement& element);
    void AddCheckBox(wxWindow* panel, wxSizer* row, const ui::RibbonElement& element);
    void AddRecentList(wxWindow* panel, wxSizer* row, const ui::RibbonElement& element);
    void Sync();
    // False when the shown layout no longer matches the model's.
    bool SyncElements(const std::vector<ui::RibbonCategory>& pages);
    const Shown* FindShown(Kind kind, int id) const;
    void ShowMenu(wxRibbonButtonBarEvent& event);
    void Press(int id);
    void ReleaseMenuIds();

    ui::Ribbon& ribbon_;
    uint64_t revision_ = ~uint64_t{0};
    int look_ = -1;
    std::vector<Shown> shown_;
    std::vector<bool> narrow_;     // per page, as built
    std::vector<int> wideWidths_;  // per page, its panels' width when built wide; 0 until it was
    std::unique_ptr<RefreshLater> refresh_;
};

}  // namespace wxui
