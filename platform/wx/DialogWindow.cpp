#include "platform/wx/DialogWindow.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <map>
#include <memory>

#include "platform/wx/RefreshLater.h"
#include "platform/wx/ResultGridView.h"
#include "platform/wx/ShellApp.h"
#include "platform/wx/ThumbnailPanel.h"

namespace wxui {

namespace {

// Line ends as the system writes them ("\r\n") shown as wx expects them.
wxString Shown(const std::string& text) {
    std::string plain;
    for (char c : text) {
        if (c != '\r') plain += c;
    }
    return wxString::FromUTF8(plain);
}

class DialogFrame : public wxFrame {
public:
    explicit DialogFrame(const DialogSpec& spec)
        : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(spec.title), wxDefaultPosition, wxDefaultSize,
                  wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)),
          spec_(spec) {
        auto* panel = new wxPanel(this);
        panel->SetFont(wxFont(wxFontInfo(8).Family(wxFONTFAMILY_TELETYPE)));
        // Group boxes first, so the controls inside them are drawn over them.
        for (const auto& item : spec.items) {
            if (item.kind == DialogSpec::Kind::Group)
                new wxStaticBox(panel, wxID_ANY, wxString::FromUTF8(item.text), Position(item), Size(item));
        }
        for (const auto& item : spec.items) Create(panel, item);
        SetClientSize(Size({DialogSpec::Kind::Group, 0, "", 0, 0, spec.width, spec.height}));
        refresh_ = std::make_unique<RefreshLater>(this, *spec.controls, [this] { SyncControls(); });
        SyncControls();
    }

private:
    wxPoint Position(const DialogSpec::Item& item) const {
        return wxPoint(static_cast<int>(item.x * spec_.unitX), static_cast<int>(item.y * spec_.unitY));
    }
    wxSize Size(const DialogSpec::Item& item) const {
        return wxSize(static_cast<int>(item.width * spec_.unitX),
                      static_cast<int>(item.height * spec_.unitY));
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
        }
    }

    void CreateControl(wxPanel* panel, const DialogSpec::Item& item) {
        const int id = item.id;
        for (const auto& control : spec_.controls->GetControls()) {
            if (control.id != id) continue;
            switch (control.kind) {
                case ui::ControlKind::Edit: {
                    auto* edit = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, Position(item), Size(item));
                    edit->Bind(wxEVT_TEXT, [this, id, edit](wxCommandEvent&) {
                        spec_.controls->SetText(id, edit->GetValue().utf8_string());
                    });
                    windows_[id] = edit;
                    break;
                }
                case ui::ControlKind::Button: {
                    auto* button = new wxButton(panel, wxID_ANY, wxEmptyString, Position(item), Size(item));
                    button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { spec_.controls->Click(id); });
                    windows_[id] = button;
                    break;
                }
                case ui::ControlKind::Static:
                    windows_[id] = new wxStaticText(panel, wxID_ANY, wxEmptyString, Position(item),
                                                    Size(item), wxST_NO_AUTORESIZE);
                    break;
            }
            return;
        }
    }

    void SyncControls() {
        for (const auto& control : spec_.controls->GetControls()) {
            auto found = windows_.find(control.id);
            if (found == windows_.end()) continue;
            const wxString text = Shown(control.text);
            if (auto* edit = dynamic_cast<wxTextCtrl*>(found->second)) {
                if (edit->GetValue() != text) edit->ChangeValue(text);
            } else if (found->second->GetLabel() != text) {
                found->second->SetLabel(text);
            }
        }
    }

    const DialogSpec& spec_;
    std::map<int, wxWindow*> windows_;
    std::unique_ptr<RefreshLater> refresh_;
};

}  // namespace

std::unique_ptr<shell::WindowRunner> DialogWindow(DialogSpec spec) {
    return std::make_unique<ShellWindows>([spec = std::move(spec)] { return new DialogFrame(spec); });
}

}  // namespace wxui
