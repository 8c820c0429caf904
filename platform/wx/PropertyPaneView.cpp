/*
 * Shows a PropertyGrid model as a wxPropertyGridManager under a combo box. When the model changes,
 * SyncGrid runs: a new layout revision rebuilds every property, while the same layout only copies
 * values. shown_ pairs each wx property with its group and item indices and the text last put
 * there. That lets OnChanged find the property a person edited and send it to the model. A
 * rejected edit schedules a SyncGrid that puts the model's value back.
 */
#include "platform/wx/PropertyPaneView.h"

#include <wx/propgrid/advprops.h>
#include <wx/propgrid/props.h>
#include <wx/sizer.h>

namespace wxui {

namespace {

wxString Wx(const std::string& text) {
    return wxString::FromUTF8(text);
}

// "MRC Files(*.mrc)|*.mrc|All Files(*.*)|*.*||" as a wx wildcard: without the closing bars.
wxString Wildcard(std::string filter) {
    while (!filter.empty() && filter.back() == '|') filter.pop_back();
    return Wx(filter);
}

// name is the property's internal name, which Rebuild keeps unique. The variant alternative in
// p.value must match p.kind, or std::get throws std::bad_variant_access.
wxPGProperty* MakeProperty(const ui::Property& p, const wxString& name) {
    wxString label = Wx(p.name);
    wxPGProperty* made = nullptr;
    switch (p.kind) {
        case ui::PropertyKind::Int:
            made = new wxIntProperty(label, name, std::get<int32_t>(p.value));
            // The spin editor is used only when both bounds are given.
            if (p.spinMin && p.spinMax) {
                made->SetAttribute(wxPG_ATTR_MIN, *p.spinMin);
                made->SetAttribute(wxPG_ATTR_MAX, *p.spinMax);
                made->SetEditor(wxPGEditor_SpinCtrl);
            }
            break;
        case ui::PropertyKind::Unsigned:
            made = new wxUIntProperty(label, name, std::get<uint32_t>(p.value));
            break;
        case ui::PropertyKind::UInt16:
            made = new wxUIntProperty(label, name, std::get<uint16_t>(p.value));
            // A 16-bit value is capped at 65535 in the editor.
            made->SetAttribute(wxPG_ATTR_MAX, 65535);
            break;
        case ui::PropertyKind::Float:
            made = new wxFloatProperty(label, name, std::get<float>(p.value));
            break;
        case ui::PropertyKind::Double:
            made = new wxFloatProperty(label, name, std::get<double>(p.value));
            break;
        case ui::PropertyKind::Bool:
            made = new wxBoolProperty(label, name, std::get<bool>(p.value));
            made->SetAttribute(wxPG_BOOL_USE_CHECKBOX, true);
            break;
        case ui::PropertyKind::Text:
            made = new wxStringProperty(label, name, Wx(std::get<std::string>(p.value)));
            break;
        case ui::PropertyKind::Option: {
            wxArrayString labels;
            int selected = 0;
            for (size_t i = 0; i < p.options.size(); ++i) {
                labels.Add(Wx(p.options[i]));
                // A value that matches no option selects option 0; with duplicate options, the
                // last match wins.
                if (p.options[i] == std::get<std::string>(p.value)) selected = static_cast<int>(i);
            }
            made = new wxEnumProperty(label, name, labels, wxArrayInt(), selected);
            break;
        }
        case ui::PropertyKind::File:
            made = new wxFileProperty(label, name, Wx(std::get<std::string>(p.value)));
            made->SetAttribute(wxPG_FILE_WILDCARD, Wildcard(p.fileFilter));
            made->SetAttribute(wxPG_FILE_SHOW_FULL_PATH, true);
            break;
        case ui::PropertyKind::Folder:
            made = new wxDirProperty(label, name, Wx(std::get<std::string>(p.value)));
            break;
    }
    // The help string appears in the description box and, with wxPG_EX_HELP_AS_TOOLTIPS, as a
    // tooltip.
    made->SetHelpString(Wx(p.description));
    return made;
}

}  // namespace

PropertyPaneView::PropertyPaneView(wxWindow* parent, ui::ComboBox& combo, ui::PropertyGrid& grid)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(320, 500)), grid_(grid) {
    // This registration makes wxPGEditor_SpinCtrl available to MakeProperty.
    wxPropertyGrid::RegisterAdditionalEditors();
    auto* choice = new ComboView(this, 101, combo);
    manager_ = new wxPropertyGridManager(this, 102, wxDefaultPosition, wxSize(300, 400),
                                         wxPG_BOLD_MODIFIED | wxPG_SPLITTER_AUTO_CENTER);
    // The description box comes once the manager knows its width: made at its first resize, wx would size
    // the box from a width not yet known, a negative one, which GTK reports as critical.
    manager_->SendSizeEvent();
    manager_->SetWindowStyleFlag(manager_->GetWindowStyleFlag() | wxPG_DESCRIPTION);
    manager_->SetExtraStyle(wxPG_EX_HELP_AS_TOOLTIPS);
    manager_->SetMinSize(wxSize(250, 300));
    // The description box keeps the height of three rows, as the Windows control's does. Left to wx, it would
    // keep the height it had at its first layout whatever the pane's size, and on a small screen leave the
    // grid one row.
    manager_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        manager_->SetDescBoxHeight(kDescriptionRows * manager_->GetGrid()->GetRowHeight(), false);
        event.Skip();
    });
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(choice, 0, wxEXPAND);
    sizer->Add(manager_, 1, wxEXPAND);
    SetSizer(sizer);

    manager_->Bind(wxEVT_PG_CHANGED, [this](wxPropertyGridEvent&) { OnChanged(); });
    gridRefresh_ = std::make_unique<RefreshLater>(this, grid_, [this] { SyncGrid(); });
    SyncGrid();
}

void PropertyPaneView::Rebuild(const std::vector<ui::PropertyGroup>& groups) {
    manager_->Clear();
    manager_->AddPage();
    shown_.clear();
    for (size_t g = 0; g < groups.size(); ++g) {
        // Groups are named "g<g>" and items "g<g>p<p>", so the third item of the second group is
        // "g1p2".
        wxString groupName = wxString::Format("g%zu", g);
        // A valueList group becomes a string property holding its items as children; any other
        // group becomes a plain category.
        wxPGProperty* parent = groups[g].valueList ? static_cast<wxPGProperty*>(new wxStringProperty(
                                                         Wx(groups[g].name), groupName, wxS("<composed>")))
                                                   : new wxPropertyCategory(Wx(groups[g].name), groupName);
        manager_->Append(parent);
        for (size_t p = 0; p < groups[g].items.size(); ++p) {
            const auto& item = groups[g].items[p];
            wxPGProperty* property =
                manager_->AppendIn(parent, MakeProperty(item, wxString::Format("g%zup%zu", g, p)));
            if (!item.enabled) manager_->DisableProperty(property);
            shown_.push_back(
                {property, static_cast<int>(g), static_cast<int>(p), property->GetValueAsString()});
        }
        // Read-only without recursion, so the group's own text cannot be edited while its children
        // stay editable.
        if (groups[g].valueList) manager_->GetGrid()->SetPropertyReadOnly(parent, true, wxPG_DONT_RECURSE);
    }
}

void PropertyPaneView::SyncGrid() {
    auto groups = grid_.GetGroups();
    uint64_t revision = grid_.GetLayoutRevision();
    // Any change of revision discards the old properties and shown_ entries along with them.
    if (revision != revision_) {
        revision_ = revision;
        Rebuild(groups);
        return;
    }
    // Same layout: bring changed values over, without raising change events.
    for (auto& shown : shown_) {
        // Entries past the end of the model's current groups or items are skipped.
        if (shown.group >= static_cast<int>(groups.size()) ||
            shown.item >= static_cast<int>(groups[shown.group].items.size())) {
            continue;
        }
        wxString text = Wx(groups[shown.group].items[shown.item].ValueText());
        if (shown.property->GetValueAsString() != text) {
            manager_->GetGrid()->SetPropertyValueString(shown.property, text);
            // The recorded text is the grid's own rendering, not the model's text, so OnChanged
            // compares like with like and does not take this update for an edit.
            shown.text = shown.property->GetValueAsString();
        }
    }
}

void PropertyPaneView::OnChanged() {
    // The edited property is the one whose text differs from what was last put there.
    for (auto& shown : shown_) {
        wxString text = shown.property->GetValueAsString();
        if (text == shown.text) continue;
        shown.text = text;
        if (!grid_.Edit(shown.group, shown.item, text.ToStdString(wxConvUTF8))) {
            // The model refused the edit. The resync runs after this event handler returns and
            // replaces the refused text with the model's value.
            CallAfter([this] { SyncGrid(); });
        }
    }
}

}  // namespace wxui
