#pragma once

#include <wx/panel.h>
#include <wx/propgrid/manager.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ComboBox.h"
#include "platform/ui/PropertyGrid.h"
#include "platform/wx/ComboView.h"
#include "platform/wx/RefreshLater.h"

namespace wxui {

// A combo box over a property grid with a description area; user choices and edits go to the
// models, whose owners decide what they mean.
class PropertyPaneView : public wxPanel {
public:
    PropertyPaneView(wxWindow* parent, ui::ComboBox& combo, ui::PropertyGrid& grid);

private:
    static constexpr int kDescriptionRows = 3;
    struct Shown {
        wxPGProperty* property;
        int group, item;
        wxString text;  // the value as last put into the widget
    };
    void SyncGrid();
    void Rebuild(const std::vector<ui::PropertyGroup>& groups);
    void OnChanged();

    ui::PropertyGrid& grid_;
    wxPropertyGridManager* manager_;
    uint64_t revision_ = ~uint64_t{0};
    std::vector<Shown> shown_;
    std::unique_ptr<RefreshLater> gridRefresh_;
};

}  // namespace wxui
