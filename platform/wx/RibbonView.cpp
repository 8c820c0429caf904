/*
 * Builds a wxRibbonBar's pages, panels and widgets from a ribbon model and keeps them in step with
 * it. Rebuild creates every widget and records each element in shown_, in the order of pages,
 * panels and elements. SyncElements walks the model in that same order to copy states, labels and
 * texts onto the widgets, and reports a mismatch so that Sync rebuilds instead. Each page is first
 * built wide to be measured and built again narrow when wider than the bar; size events rebuild
 * when that choice changes. User actions go through Press, which syncs at once.
 */
#include "platform/wx/RibbonView.h"

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "platform/wx/CommandIcon.h"
#include "platform/wx/RibbonLook.h"

namespace wxui {

namespace {

constexpr int kLargeIcon = 32, kSmallIcon = 16, kListHeight = 80, kNameMargin = 12;

// A button's label as drawn: the '&' of its mnemonic is not shown.
wxString ButtonLabel(const std::string& label) {
    return wxStripMenuCodes(wxString::FromUTF8(label), wxStrip_Mnemonics);
}

wxArrayString EntryLabels(const ui::RibbonElement& list) {
    wxArrayString labels;
    for (const auto& entry : list.items) labels.Add(ButtonLabel(entry.label));
    return labels;
}

// Command ids are above wx's window ids: an element's widget carries its command in its name.
wxString CommandName(int id) {
    return wxString::Format("%d", id);
}

std::vector<int> EntryIds(const ui::RibbonElement& element) {
    std::vector<int> ids;
    for (const auto& entry : element.items) ids.push_back(entry.id);
    return ids;
}

}  // namespace

RibbonView::RibbonView(wxWindow* parent, ui::Ribbon& ribbon)
    // Panels are laid out for the width the bar has when it is realized: it starts as wide as its parent.
    : wxRibbonBar(parent, wxID_ANY, wxDefaultPosition, wxSize(parent->GetClientSize().GetWidth(), -1),
                  wxRIBBON_BAR_FLOW_HORIZONTAL | wxRIBBON_BAR_SHOW_PAGE_LABELS),
      ribbon_(ribbon) {
    Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, [this](wxRibbonButtonBarEvent& event) {
        // Menu buttons carry ids from NewControlId, not commands, so a click on one is never
        // pressed; its menu opens through the drop-down event instead.
        if (FindShown(Kind::Menu, event.GetId()) == nullptr) Press(event.GetId());
    });
    Bind(wxEVT_RIBBONBUTTONBAR_DROPDOWN_CLICKED, &RibbonView::ShowMenu, this);
    // Items of a drop-down menu carry command ids, so a choice is pressed as it is.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) { Press(event.GetId()); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // The rebuild waits until after the size event and is checked again then, since later size
        // events may have brought the width back.
        if (NarrowPagesChange()) {
            CallAfter([this] {
                if (NarrowPagesChange()) Rebuild();
            });
        }
        event.Skip();
    });
    // As MFC does, the commands' states are asked for whenever the loop has nothing else to do.
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        ribbon_.UpdateCommandUI();
        // Skipped so that other idle handlers still run.
        event.Skip();
    });
    refresh_ = std::make_unique<RefreshLater>(this, ribbon_, [this] { Sync(); });
    // The first Sync builds the pages: revision_ starts at the largest uint64_t, and an empty
    // shown_ fails SyncElements for any model with elements.
    Sync();
}

RibbonView::~RibbonView() {
    // Unwatching first stops further syncs from being queued while the view is torn down; then the
    // reserved menu ids are returned.
    refresh_.reset();
    ReleaseMenuIds();
}

void RibbonView::ReleaseMenuIds() {
    for (const auto& shown : shown_) {
        // Only menu buttons hold ids from NewControlId.
        if (shown.kind == Kind::Menu) UnreserveControlId(shown.id);
    }
}

const RibbonView::Shown* RibbonView::FindShown(Kind kind, int id) const {
    for (const auto& shown : shown_) {
        if (shown.kind == kind && shown.id == id) return &shown;
    }
    return nullptr;
}

std::vector<ui::RibbonCategory> RibbonView::Pages() const {
    std::vector<ui::RibbonCategory> pages;
    ui::RibbonCategory main = ribbon_.GetMainCategory();
    // The main category becomes a page only when it has panels, which is why a new ribbon opens on
    // page 1 only then.
    if (!main.panels.empty()) pages.push_back(std::move(main));
    for (auto& category : ribbon_.GetCategories()) pages.push_back(std::move(category));
    return pages;
}

void RibbonView::Rebuild() {
    // The revision is read first: a change made while the pages are built brings another rebuild.
    const uint64_t revision = ribbon_.GetLayoutRevision();
    const std::vector<ui::RibbonCategory> pages = Pages();
    // A new layout, or a different page count, forgets every page's measure, so each page is built
    // wide again.
    if (revision != revision_ || narrow_.size() != pages.size()) {
        // New pages are built wide first, to learn their widths.
        narrow_.assign(pages.size(), false);
        wideWidths_.assign(pages.size(), 0);
    }
    revision_ = revision;
    // A page with no measure yet (0) is built wide.
    for (size_t i = 0; i < pages.size(); ++i) narrow_[i] = WantsNarrow(i);
    // A rebuilt ribbon stays on the page it showed; a new one opens on the first category.
    const bool withMain = !ribbon_.GetMainCategory().panels.empty();
    // GetActivePage gives -1 when no page is shown; the clamp below turns it into 0.
    const int active = GetPageCount() > 0 ? GetActivePage() : (withMain ? 1 : 0);
    Freeze();
    ClearPages();
    // The old menu buttons go with their pages, so their ids are released before new ones are
    // reserved; shown_ is refilled in build order.
    ReleaseMenuIds();
    shown_.clear();
    for (size_t i = 0; i < pages.size(); ++i) {
        auto* page = new wxRibbonPage(this, wxID_ANY, wxString::FromUTF8(pages[i].name));
        for (const auto& panel : pages[i].panels) AddPanel(page, panel, narrow_[i]);
    }
    // Realize lays out the panels; only after it can their minimum widths be measured.
    Realize();
    for (size_t i = 0; i < pages.size(); ++i) {
        // Narrow pages keep the wide width they had, so their choice is judged against it.
        if (!narrow_[i]) wideWidths_[i] = PanelsWidth(*GetPage(static_cast<int>(i)));
    }
    if (GetPageCount() > 0)
        SetActivePage(std::min(static_cast<size_t>(std::max(active, 0)), GetPageCount() - 1));
    Thaw();
    // The Add methods set only labels, texts and ids; enabled and checked states come from this
    // pass.
    SyncElements(pages);
    if (GetParent()) GetParent()->Layout();
    // Pages built wide for the first time and found too wide are built again, once: every page's wide
    // width is known now (a narrow page keeps the one it had).
    if (NarrowPagesChange()) Rebuild();
}

int RibbonView::PanelsWidth(wxRibbonPage& page) const {
    const wxRibbonArtProvider& art = *GetArtProvider();
    int width = art.GetMetric(wxRIBBON_ART_PAGE_BORDER_LEFT_SIZE) +
                art.GetMetric(wxRIBBON_ART_PAGE_BORDER_RIGHT_SIZE);
    int panels = 0;
    for (wxWindow* child : page.GetChildren()) {
        if (auto* panel = dynamic_cast<wxRibbonPanel*>(child)) {
            width += panel->GetMinSize().x;
            ++panels;
        }
    }
    // With page borders of 4 and 4, a separation of 2 and three panels 100 wide: 8 + 300 + 2 × 2 =
    // 312.
    return width + std::max(panels - 1, 0) * art.GetMetric(wxRIBBON_ART_PANEL_X_SEPARATION_SIZE);
}

bool RibbonView::WantsNarrow(size_t i) const {
    return wideWidths_[i] > GetClientSize().x;
}

bool RibbonView::NarrowPagesChange() const {
    for (size_t i = 0; i < narrow_.size(); ++i) {
        // Pages not yet measured (0) never count as changed.
        if (wideWidths_[i] > 0 && narrow_[i] != WantsNarrow(i)) return true;
    }
    return false;
}

void RibbonView::AddPanel(wxRibbonPage* page, const ui::RibbonPanel& model, bool narrow) {
    const wxString name = wxString::FromUTF8(model.name);
    // The no-minimise style keeps the panel from collapsing when space runs short; such pages are
    // rebuilt narrow instead.
    auto* panel = new wxRibbonPanel(page, wxID_ANY, name, CommandIcon(name, kSmallIcon), wxDefaultPosition,
                                    wxDefaultSize, wxRIBBON_PANEL_NO_AUTO_MINIMISE);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    wxRibbonButtonBar* bar = nullptr;  // the bar that takes the next button
    for (const auto& element : model.elements) {
        // Any other element ends the run, so buttons after it start a new bar; consecutive buttons
        // and menus share one bar.
        if (element.kind != Kind::Button && element.kind != Kind::Menu) bar = nullptr;
        switch (element.kind) {
            case Kind::Button:
            case Kind::Menu: {
                if (bar == nullptr) {
                    bar = new wxRibbonButtonBar(panel);
                    row->Add(bar, 0, wxALIGN_CENTER_VERTICAL);
                }
                const wxString label = ButtonLabel(element.label);
                const wxBitmap large = CommandIcon(label, kLargeIcon, element.icon),
                               small = CommandIcon(label, kSmallIcon, element.icon);
                int id = element.id;
                if (element.kind == Kind::Menu) {
                    // A drop-down button gets a fresh window id so that it cannot clash with a
                    // command id; FindShown maps it back to its menu and ReleaseMenuIds frees it.
                    id = NewControlId();
                    bar->AddButton(id, label, large, small, wxNullBitmap, wxNullBitmap,
                                   wxRIBBON_BUTTON_DROPDOWN);
                } else {
                    bar->AddButton(id, label, large, small);
                    // On a narrow page, buttons with any icon but Initial are capped at the medium
                    // size; Initial ones may stay large.
                    if (narrow && element.icon != ui::RibbonIcon::Initial)
                        bar->SetButtonMaxSizeClass(id, wxRIBBON_BUTTONBAR_BUTTON_MEDIUM);
                }
                // The id is the reserved one for a menu and the command for a button; both records
                // hold the bar, which addresses its buttons by id.
                shown_.push_back({element.kind, id, bar, element.label, true, EntryIds(element)});
                break;
            }
            case Kind::Separator:
                row->Add(new wxStaticLine(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL),
                         0, wxEXPAND | wxLEFT | wxRIGHT, 3);
                // Separators are recorded too, so positions in shown_ keep matching the model's
                // elements.
                shown_.push_back({element.kind, 0, nullptr, {}, true, {}});
                break;
            case Kind::Edit:
                AddEdit(panel, row, element);
                break;
            case Kind::CheckBox:
                AddCheckBox(panel, row, element);
                break;
            case Kind::RecentList:
                AddRecentList(panel, row, element);
                break;
        }
    }
    // The panel is at least as wide as its name, which the art provider would otherwise cut short.
    wxClientDC dc(panel);
    dc.SetFont(GetArtProvider()->GetFont(wxRIBBON_ART_PANEL_LABEL_FONT));
    auto* column = new wxBoxSizer(wxVERTICAL);
    // The row is centred above a spacer as wide as the panel's name plus a margin of 12 pixels.
    column->Add(row, 1, wxALIGN_CENTER_HORIZONTAL);
    column->Add(dc.GetTextExtent(name).x + kNameMargin, 0);
    panel->SetSizer(column);
}

void RibbonView::AddEdit(wxWindow* panel, wxSizer* row, const ui::RibbonElement& element) {
    auto* box = new wxBoxSizer(wxHORIZONTAL);
    if (!element.label.empty()) {
        box->Add(new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(element.label)), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
    }
    auto* edit = new wxTextCtrl(panel, wxID_ANY, wxString::FromUTF8(element.text), wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, CommandName(element.id));
    // The element's width is that of the text; the box's frame and margins come on top.
    edit->SetMinSize(edit->GetSizeFromTextSize(element.width));
    const int id = element.id;
    // Typing writes each new text to the model at once.
    edit->Bind(wxEVT_TEXT, [this, id, edit](wxCommandEvent&) {
        ribbon_.SetEditText(id, edit->GetValue().utf8_string());
    });
    box->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
    row->Add(box, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 3);
    shown_.push_back({element.kind, id, edit, element.label, true, {}});
}

void RibbonView::AddCheckBox(wxWindow* panel, wxSizer* row, const ui::RibbonElement& element) {
    auto* box = new wxCheckBox(panel, wxID_ANY, ButtonLabel(element.label), wxDefaultPosition, wxDefaultSize,
                               0, wxDefaultValidator, CommandName(element.id));
    const int id = element.id;
    // The box's checked state comes from the model in SyncElements, not from here.
    box->Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { Press(id); });
    row->Add(box, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 3);
    shown_.push_back({element.kind, id, box, element.label, true, {}});
}

void RibbonView::AddRecentList(wxWindow* panel, wxSizer* row, const ui::RibbonElement& element) {
    auto* list = new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(element.width, kListHeight),
                               EntryLabels(element));
    list->Bind(wxEVT_LISTBOX, [this, list](wxCommandEvent& event) {
        // A selection of -1 becomes a huge size_t and fails the bounds check below. The list is
        // found by pointer, so the commands pressed are the ones stored by the last sync.
        const size_t chosen = static_cast<size_t>(event.GetSelection());
        for (const auto& shown : shown_) {
            if (shown.control == list && chosen < shown.items.size()) return Press(shown.items[chosen]);
        }
    });
    row->Add(list, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 3);
    shown_.push_back({element.kind, 0, list, element.label, true, EntryIds(element)});
}

void RibbonView::Sync() {
    // A changed revision, or elements that no longer match in kind or count, rebuild; otherwise
    // the widgets are updated in place.
    if (ribbon_.GetLayoutRevision() != revision_) {
        Rebuild();
    } else if (!SyncElements(Pages())) {
        Rebuild();
    }
    const int look = ribbon_.GetLook();
    if (look != look_) {
        look_ = look;
        SetArtProvider(MakeRibbonArt(look));
        // The pages of an earlier build wait for their deletion until the loop is idle, and may be sized
        // meanwhile: they take the new art too, the bar has deleted the old.
        for (wxWindow* child : GetChildren()) {
            if (auto* page = dynamic_cast<wxRibbonPage*>(child)) page->SetArtProvider(GetArtProvider());
        }
        // Lays the pages out again with the new art's metrics.
        Realize();
        Refresh();
    }
}

bool RibbonView::SyncElements(const std::vector<ui::RibbonCategory>& pages) {
    bool relabelled = false;
    size_t index = 0;
    for (const auto& page : pages) {
        for (const auto& panel : page.panels) {
            for (const auto& element : panel.elements) {
                // Elements are matched to records by position: a different kind, or no record
                // left, means the layout changed and the caller rebuilds.
                if (index == shown_.size() || shown_[index].kind != element.kind) return false;
                Shown& shown = shown_[index++];
                switch (element.kind) {
                    case Kind::Button: {
                        auto* bar = static_cast<wxRibbonButtonBar*>(shown.control);
                        // Buttons are compared with the record rather than the bar, and the bar is
                        // touched only on a difference.
                        if (shown.label != element.label) {
                            bar->SetButtonText(shown.id, ButtonLabel(element.label));
                            shown.label = element.label;
                            relabelled = true;
                        }
                        if (shown.enabled != element.enabled) {
                            bar->EnableButton(shown.id, element.enabled);
                            shown.enabled = element.enabled;
                        }
                        break;
                    }
                    case Kind::Edit: {
                        auto* edit = static_cast<wxTextCtrl*>(shown.control);
                        // Edits and check boxes are compared with their widgets directly.
                        if (edit->IsEnabled() != element.enabled) edit->Enable(element.enabled);
                        const wxString text = wxString::FromUTF8(element.text);
                        // ChangeValue sends no wxEVT_TEXT, so the handler does not write this text
                        // back to the model.
                        if (edit->GetValue() != text) edit->ChangeValue(text);
                        break;
                    }
                    case Kind::CheckBox: {
                        auto* box = static_cast<wxCheckBox*>(shown.control);
                        if (box->IsEnabled() != element.enabled) box->Enable(element.enabled);
                        if (box->GetValue() != element.checked) box->SetValue(element.checked);
                        if (shown.label != element.label) {
                            box->SetLabel(ButtonLabel(element.label));
                            shown.label = element.label;
                        }
                        break;
                    }
                    case Kind::RecentList: {
                        auto* list = static_cast<wxListBox*>(shown.control);
                        const wxArrayString labels = EntryLabels(element);
                        if (list->GetStrings() != labels) list->Set(labels);
                        // The ids are refreshed even when the labels match, so a choice presses
                        // the current commands.
                        shown.items = EntryIds(element);
                        break;
                    }
                    case Kind::Menu:  // its items' states are read when it opens
                        shown.items = EntryIds(element);
                        break;
                    case Kind::Separator:
                        break;
                }
            }
        }
    }
    // Records left over mean that the model lost elements.
    if (index != shown_.size()) return false;
    // A new label may change the button's width.
    if (relabelled) Realize();
    return true;
}

void RibbonView::ShowMenu(wxRibbonButtonBarEvent& event) {
    const Shown* shown = FindShown(Kind::Menu, event.GetId());
    // Only drop-down buttons are handled; any other id is ignored.
    if (shown == nullptr) return;
    wxMenu menu;
    for (int id : shown->items) {
        // The menu is built anew at each opening with each item's current label, check and enabled
        // state; ids that the model no longer finds are left out.
        const auto item = ribbon_.FindById(id);
        if (!item) continue;
        wxMenuItem* entry = menu.AppendCheckItem(id, wxString::FromUTF8(item->label));
        entry->Check(item->checked);
        entry->Enable(item->enabled);
    }
    // A choice arrives as wxEVT_MENU carrying the command's id.
    event.PopupMenu(&menu);
}

void RibbonView::Press(int id) {
    ribbon_.Press(id);
    // A refused press leaves the model as it was: a check box wx has already flipped goes back at once.
    Sync();
}

}  // namespace wxui
