/*
 * Builds a dialog frame from a DialogSpec and keeps each wx control and its model in step in both
 * directions. Items become wx windows placed in dialog units, multiplied by pixels per unit and by
 * a scale that shrinks dialogs too large for the screen. Control events go to the models (SetText,
 * Click, DeltaPos, SelectByUser). When a model changes, a RefreshLater re-runs SyncControls or
 * that combo's sync, which copies text, check state and lists back to the controls. Resizable
 * dialogs record each child's distance from the bottom edge once, and Relayout uses it on every
 * size event.
 */
#include "platform/wx/DialogWindow.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/taskbar.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/wx/RefreshLater.h"
#include "platform/wx/ReportListView.h"
#include "platform/wx/ResultGridView.h"
#include "platform/wx/ShellApp.h"
#include "platform/wx/ThumbnailPanel.h"
#include "platform/wx/UpDownView.h"

namespace wxui {

namespace {

// Line ends as the system writes them ("\r\n") shown as wx expects them.
wxString Shown(const std::string& text) {
    // Every carriage return is dropped, so "a\r\nb" becomes "a\nb"; a lone "\r" is dropped as
    // well.
    std::string plain;
    for (char c : text) {
        if (c != '\r') plain += c;
    }
    return wxString::FromUTF8(plain);
}

// The icon a minimised window hides behind; a left click restores the window and removes the icon.
class TrayIcon : public wxTaskBarIcon {
public:
    TrayIcon(wxFrame* window, const std::string& tip) : window_(window), tip_(wxString::FromUTF8(tip)) {
        // The icon is removed before the window comes back, so it exists only while the window is
        // hidden; Iconize(false) and Show together undo both the minimising and Hide below.
        Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) {
            RemoveIcon();
            window_->Iconize(false);
            window_->Show();
            window_->Raise();
        });
    }
    // False when the desktop has no notification area: the window then stays minimised as usual.
    bool Hide() {
        // Both the availability check and SetIcon must succeed before the window is hidden, so the
        // window is never hidden with no icon to bring it back.
        if (!IsAvailable() || !SetIcon(wxArtProvider::GetIcon(wxART_INFORMATION), tip_)) return false;
        window_->Hide();
        return true;
    }

private:
    wxFrame* window_;
    wxString tip_;
};

// The scale of a dialog's units: 1, or less for a dialog larger than the screen's work area (with room for
// the window's title bar), so that it shows whole.
double ScaleToScreen(const DialogSpec& spec) {
    constexpr int kTitleBar = 40;
    // Only the first display's work area is measured.
    const wxRect area = wxDisplay(0u).GetClientArea();
    // Example: a work area 600 pixels high, spec.height 300 and unitY 2 give (600 - 40) / 600 ≈
    // 0.93. If the width ratio is larger, every position and size is drawn at about 93%; on a
    // large screen both ratios exceed 1 and the minimum is 1.
    return std::min({1.0, (area.height - kTitleBar) / (spec.height * spec.unitY),
                     area.width / (spec.width * spec.unitX)});
}

class DialogFrame : public wxFrame {
public:
    // Non-resizable dialogs lose the resize border and maximise box, and minimiseBox false also
    // clears the minimise box; ~0 leaves the style as it is.
    explicit DialogFrame(const DialogSpec& spec)
        : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(spec.title), wxDefaultPosition, wxDefaultSize,
                  (spec.resizable ? wxDEFAULT_FRAME_STYLE
                                  : wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)) &
                      ~(spec.minimiseBox ? 0 : wxMINIMIZE_BOX)),
          spec_(spec),
          scale_(ScaleToScreen(spec)) {
        auto* panel = new wxPanel(this);
        panel_ = panel;
        // The font is set on the panel before any child exists.
        panel->SetFont(wxFont(wxFontInfo(8).Family(wxFONTFAMILY_TELETYPE)));
        // Group boxes first, so the controls inside them are drawn over them.
        for (const auto& item : spec.items) {
            if (item.kind == DialogSpec::Kind::Group)
                new wxStaticBox(panel, wxID_ANY, wxString::FromUTF8(item.text), Position(item), Size(item));
        }
        // This second pass creates every other kind; Create skips Group, which was made in the
        // first pass.
        for (const auto& item : spec.items) Create(panel, item);
        // Ids in disabled that no created control has are ignored.
        for (int id : spec.disabled) {
            if (auto found = windows_.find(id); found != windows_.end()) found->second->Disable();
        }
        // A Group item is used only to run the whole client area through Size. For example, 200 ×
        // 100 units at 2 pixels per unit and scale 1 give 400 × 200 pixels.
        SetClientSize(Size({DialogSpec::Kind::Group, 0, "", 0, 0, spec.width, spec.height}));
        // This runs after every control exists, so SyncControls finds them in windows_. The direct
        // call then shows the models' current values.
        refresh_ = std::make_unique<RefreshLater>(this, *spec.controls, [this] { SyncControls(); });
        SyncControls();
        if (spec.resizable) {
            const int height = Size({DialogSpec::Kind::Group, 0, "", 0, 0, spec.width, spec.height}).y;
            // Every panel child is recorded, including group boxes and labels. The distance is
            // measured from the designed height, not the current client height. Example: a height
            // of 400 with a child at y 370 gives 30, so a 500-pixel client later puts that child
            // at 470.
            for (wxWindow* child : panel->GetChildren()) fromBottom_[child] = height - child->GetPosition().y;
            Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
                // Skip lets the default handling resize the panel to fill the frame before
                // Relayout reads the client size.
                event.Skip();
                Relayout();
            });
        }
        if (spec.windowMenu) {
            panel->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
                wxMenu menu;
                for (const auto& item : spec_.windowMenu->GetItems()) menu.Append(item.id, Shown(item.label));
                // A dismissed menu gives wxID_NONE, so ChooseByUser sees only real choices.
                const int chosen = GetPopupMenuSelectionFromUser(menu);
                if (chosen != wxID_NONE) spec_.windowMenu->ChooseByUser(chosen);
            });
        }
        if (!spec.trayTip.empty()) {
            tray_ = std::make_unique<TrayIcon>(this, spec.trayTip);
            Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& event) {
                // If Hide fails, the event still goes on and the window simply stays minimised.
                if (event.IsIconized()) tray_->Hide();
                event.Skip();
            });
        }
    }
    ~DialogFrame() override {
        // The icon is taken down with the frame, so it does not stay in the notification area
        // after the window is gone.
        if (tray_) tray_->RemoveIcon();
    }

private:
    wxPoint Position(const DialogSpec::Item& item) const {
        // Values are truncated toward zero: x 10 with unitX 2 and scale 0.9 gives 18.
        return wxPoint(static_cast<int>(item.x * spec_.unitX * scale_),
                       static_cast<int>(item.y * spec_.unitY * scale_));
    }
    wxSize Size(const DialogSpec::Item& item) const {
        return wxSize(static_cast<int>(item.width * spec_.unitX * scale_),
                      static_cast<int>(item.height * spec_.unitY * scale_));
    }

    void Create(wxPanel* panel, const DialogSpec::Item& item) {
        switch (item.kind) {
            case DialogSpec::Kind::Group:
                break;
            case DialogSpec::Kind::Label:
                new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(item.text), Position(item), Size(item));
                break;
            case DialogSpec::Kind::Grid:
                new ResultGridView(panel, *spec_.grid, Position(item), Size(item));
                break;
            case DialogSpec::Kind::Thumbnail:
                new ThumbnailPanel(panel, *spec_.thumbnail, Position(item), Size(item));
                break;
            case DialogSpec::Kind::Control:
                CreateControl(panel, item);
                break;
            case DialogSpec::Kind::Combo:
                CreateCombo(panel, item);
                break;
            case DialogSpec::Kind::ReportList:
                // The report list is remembered because Relayout stretches it.
                report_ = new ReportListView(panel, *spec_.report, Position(item), Size(item));
                break;
        }
    }

    void CreateCombo(wxPanel* panel, const DialogSpec::Item& item) {
        auto* choice = new wxChoice(panel, wxID_ANY, Position(item), Size(item));
        // On a dialog drawn smaller than its units the choice keeps the height its text needs.
        if (scale_ < 1.0) choice->SetSize(Size(item).x, std::max(Size(item).y, choice->GetBestSize().y));
        const auto model = spec_.combos.find(item.id);
        // A Combo item whose id is not in combos is served by the shared spec_.combo model.
        ui::ComboBox& combo = model != spec_.combos.end() ? *model->second : *spec_.combo;
        choice->Bind(wxEVT_CHOICE,
                     [&combo](wxCommandEvent& event) { combo.SelectByUser(event.GetSelection()); });
        auto sync = [choice, &combo] {
            wxArrayString items;
            for (int i = 0; i < combo.GetCount(); ++i) items.Add(wxString::FromUTF8(combo.GetLBText(i)));
            // Items are replaced only when the strings differ; the model's selection is re-applied
            // every time.
            if (choice->GetStrings() != items) choice->Set(items);
            choice->SetSelection(combo.GetCurSel());
        };
        // Each combo's RefreshLater is kept in comboRefresh_, so it lives as long as the frame.
        comboRefresh_.push_back(std::make_unique<RefreshLater>(this, combo, sync));
        sync();
    }

    // The report list stretches to 11 pixels from the right edge and down to the first control below it; the
    // other controls keep their distance from the bottom edge.
    void Relayout() {
        const wxSize client = GetClientSize();  // the panel fills it, once the size event is done
        int below = client.y;
        // Every recorded child except the report list keeps its distance from the bottom, and
        // below becomes the highest of their new tops. Example: in a client 500 high, children 30
        // and 60 from the bottom move to 470 and 440, so below is 440 and a report list at y 20
        // gets a height of 420.
        for (auto [child, fromBottom] : fromBottom_) {
            if (child == report_) continue;
            child->Move(child->GetPosition().x, client.y - fromBottom);
            below = std::min(below, client.y - fromBottom);
        }
        if (report_) {
            const wxPoint at = report_->GetPosition();
            // Both extents are clamped at 0. For example, a list at x 300 in a client 250 wide
            // gets width 0, not -61.
            report_->SetSize(at.x, at.y, std::max(0, client.x - 11 - at.x), std::max(0, below - at.y));
        }
        panel_->Refresh();
    }

    void CreateControl(wxPanel* panel, const DialogSpec::Item& item) {
        const int id = item.id;
        // Only the first model control with the item's id is built, and the return ends the
        // search. An id that no model control has creates nothing and leaves the item out of
        // windows_.
        for (const auto& control : spec_.controls->GetControls()) {
            if (control.id != id) continue;
            switch (control.kind) {
                case ui::ControlKind::Edit: {
                    auto* edit = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, Position(item), Size(item));
                    // wxEVT_TEXT is not raised by ChangeValue, which SyncControls uses, so copying
                    // model text into the edit does not echo back through SetText.
                    edit->Bind(wxEVT_TEXT, [this, id, edit](wxCommandEvent&) {
                        spec_.controls->SetText(id, edit->GetValue().utf8_string());
                    });
                    windows_[id] = edit;
                    break;
                }
                case ui::ControlKind::Button: {
                    auto* button = new wxButton(panel, wxID_ANY, wxEmptyString, Position(item), Size(item));
                    // Buttons, check boxes and radio buttons only report a click. The model
                    // decides any new checked state, which comes back through SyncControls.
                    button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { spec_.controls->Click(id); });
                    windows_[id] = button;
                    break;
                }
                case ui::ControlKind::Static:
                    // wxST_NO_AUTORESIZE keeps the text within its item box when its label
                    // changes.
                    windows_[id] = new wxStaticText(panel, wxID_ANY, wxEmptyString, Position(item),
                                                    Size(item), wxST_NO_AUTORESIZE);
                    break;
                case ui::ControlKind::CheckBox: {
                    auto* box = new wxCheckBox(panel, wxID_ANY, wxEmptyString, Position(item), Size(item));
                    box->Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { spec_.controls->Click(id); });
                    windows_[id] = box;
                    break;
                }
                case ui::ControlKind::RadioButton: {
                    auto* radio =
                        new wxRadioButton(panel, wxID_ANY, wxEmptyString, Position(item), Size(item));
                    radio->Bind(wxEVT_RADIOBUTTON,
                                [this, id](wxCommandEvent&) { spec_.controls->Click(id); });
                    windows_[id] = radio;
                    break;
                }
                case ui::ControlKind::UpDown:
                    windows_[id] = new UpDownView(panel, Position(item), Size(item), [this, id](int delta) {
                        spec_.controls->DeltaPos(id, delta);
                    });
                    break;
            }
            return;
        }
    }

    // Windows change only where they differ from the model. After setting the check state, check
    // boxes and radio buttons also reach the SetLabel branch, because they are not text controls.
    void SyncControls() {
        for (const auto& control : spec_.controls->GetControls()) {
            auto found = windows_.find(control.id);
            if (found == windows_.end()) continue;
            const wxString text = Shown(control.text);
            if (auto* box = dynamic_cast<wxCheckBox*>(found->second)) {
                if (box->GetValue() != control.checked) box->SetValue(control.checked);
            }
            if (auto* radio = dynamic_cast<wxRadioButton*>(found->second)) {
                if (radio->GetValue() != control.checked) radio->SetValue(control.checked);
            }
            // Up-down controls have no text to copy.
            if (dynamic_cast<UpDownView*>(found->second)) continue;
            if (auto* edit = dynamic_cast<wxTextCtrl*>(found->second)) {
                if (edit->GetValue() != text) edit->ChangeValue(text);
            } else if (found->second->GetLabel() != text) {
                found->second->SetLabel(text);
            }
        }
    }

    // A reference to the spec held by the factory lambda in DialogWindow.
    const DialogSpec& spec_;
    const double scale_;  // of the dialog units, see ScaleToScreen
    wxPanel* panel_ = nullptr;
    // Model control id to wx window, filled only for Control items that were created.
    std::map<int, wxWindow*> windows_;
    // Filled only for resizable dialogs.
    std::map<wxWindow*, int> fromBottom_;
    ReportListView* report_ = nullptr;
    std::unique_ptr<RefreshLater> refresh_;
    std::vector<std::unique_ptr<RefreshLater>> comboRefresh_;
    std::unique_ptr<TrayIcon> tray_;
};

}  // namespace

std::unique_ptr<shell::WindowRunner> DialogWindow(DialogSpec spec) {
    // The spec is moved into the lambda, and each frame the shell asks for refers to the lambda's
    // own copy.
    return std::make_unique<ShellWindows>([spec = std::move(spec)] { return new DialogFrame(spec); });
}

}  // namespace wxui
