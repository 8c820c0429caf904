#include "platform/wx/AppHooks.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "platform/ui/FileDialog.h"
#include "platform/win/MessageBox.h"

namespace wxui {

namespace {

// The system's filter "Text(*.x)|*.x|...||" in wx's form, which has no empty entries at its end.
wxString WxFilter(const std::string& filter) {
    std::string trimmed = filter;
    while (!trimmed.empty() && trimmed.back() == '|') trimmed.pop_back();
    return wxString::FromUTF8(trimmed);
}

// Runs show on the user-interface thread and waits for it.
void OnUiThread(ui::Dispatcher& dispatcher, const std::function<void()>& show) {
    if (dispatcher.IsUiThread()) {
        show();
    } else {
        dispatcher.Send(show);
    }
}

}  // namespace

void InstallAppHooks(wxApp& app, ui::Dispatcher& dispatcher) {
    dispatcher.BindToCurrentThread();
    dispatcher.SetWakeup([&app, &dispatcher] { app.CallAfter([&dispatcher] { dispatcher.RunPending(); }); });
    // Work queued before the loop ran (a close asked for by a signal during start-up) runs once it runs.
    app.CallAfter([&dispatcher] { dispatcher.RunPending(); });
    win::SetMessageBoxPresenter([&dispatcher](const std::string& text, const std::string& caption) {
        OnUiThread(dispatcher,
                   [&] { wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK); });
    });
    win::SetMessageBoxPoster([&dispatcher](const std::string& text, const std::string& caption) {
        dispatcher.Post(
            [text, caption] { wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK); });
    });
    ui::SetFileDialogPresenter([&dispatcher](const std::string& filter) {
        std::optional<std::string> chosen;
        OnUiThread(dispatcher, [&] {
            wxFileDialog dialog(nullptr, wxFileSelectorPromptStr, wxEmptyString, wxEmptyString,
                                WxFilter(filter), wxFD_OPEN);
            if (dialog.ShowModal() == wxID_OK) chosen = dialog.GetPath().utf8_string();
        });
        return chosen;
    });
}

void RemoveAppHooks(ui::Dispatcher& dispatcher) {
    ui::SetFileDialogPresenter(nullptr);
    win::SetMessageBoxPresenter(nullptr);
    win::SetMessageBoxPoster(nullptr);
    dispatcher.SetWakeup(nullptr);
    dispatcher.Stop();
}

}  // namespace wxui
