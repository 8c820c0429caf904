#include "platform/wx/AppHooks.h"

#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
// After wx/msgdlg.h, which declares its base.
#include <wx/generic/msgdlgg.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ui/FileDialog.h"
#include "platform/win/MessageBox.h"

namespace wxui {

namespace {

// The modal dialogs shown, innermost last, and whether the program is closing; on the user-interface thread
// only.
std::vector<wxDialog*> openDialogs;
bool closing = false;
std::vector<std::function<void()>> afterDialogs;  // for the loop once the last dialog has returned

// Shows dialog modally and returns its answer; answers cancel without showing it once the program closes.
int ShowModal(wxDialog& dialog) {
    if (closing) return wxID_CANCEL;
    openDialogs.push_back(&dialog);
    const int answer = dialog.ShowModal();
    openDialogs.erase(std::find(openDialogs.begin(), openDialogs.end(), &dialog));
    if (openDialogs.empty()) {
        for (auto& work : std::exchange(afterDialogs, {})) wxTheApp->CallAfter(std::move(work));
    }
    return answer;
}

// A message box with an OK button. wx's own dialog rather than the toolkit's native one, whose loop
// EndModal cannot end.
void ShowMessageBox(const std::string& text, const std::string& caption) {
    wxGenericMessageDialog box(nullptr, wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK);
    ShowModal(box);
}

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

// The file dialog of style (open or save) for a presenter, shown on the user-interface thread.
ui::FileDialogPresenter FileDialog(ui::Dispatcher& dispatcher, long style) {
    return [&dispatcher, style](const std::string& filter) {
        std::optional<std::string> chosen;
        OnUiThread(dispatcher, [&] {
            wxFileDialog dialog(nullptr, wxFileSelectorPromptStr, wxEmptyString, wxEmptyString,
                                WxFilter(filter), style);
            if (ShowModal(dialog) == wxID_OK) chosen = dialog.GetPath().utf8_string();
        });
        return chosen;
    };
}

// The display's window events (paints, sizes), never a person's input, which waits for the loop so that a
// wait does not run the handlers of a click; then the queued calls, which bring the views up to date with
// their models.
void RedrawWindows() {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop == nullptr || loop->IsYielding()) return;
    loop->YieldFor(wxEVT_CATEGORY_UI);
    wxTheApp->ProcessPendingEvents();
}

}  // namespace

void InstallAppHooks(wxApp& app, ui::Dispatcher& dispatcher) {
    dispatcher.BindToCurrentThread();
    dispatcher.SetWakeup([&app, &dispatcher] { app.CallAfter([&dispatcher] { dispatcher.RunPending(); }); });
    // Work queued before the loop ran (a close asked for by a signal during start-up) runs once it runs.
    app.CallAfter([&dispatcher] { dispatcher.RunPending(); });
    win::SetMessageBoxPresenter([&dispatcher](const std::string& text, const std::string& caption) {
        OnUiThread(dispatcher, [&] { ShowMessageBox(text, caption); });
    });
    win::SetMessageBoxPoster([&dispatcher](const std::string& text, const std::string& caption) {
        dispatcher.Post([text, caption] { ShowMessageBox(text, caption); });
    });
    ui::SetFileDialogPresenter(FileDialog(dispatcher, wxFD_OPEN | wxFD_FILE_MUST_EXIST));
    ui::SetSaveDialogPresenter(FileDialog(dispatcher, wxFD_SAVE | wxFD_OVERWRITE_PROMPT));
    dispatcher.SetEventPump(RedrawWindows);
}

void RemoveAppHooks(ui::Dispatcher& dispatcher) {
    dispatcher.SetEventPump(nullptr);
    ui::SetFileDialogPresenter(nullptr);
    ui::SetSaveDialogPresenter(nullptr);
    win::SetMessageBoxPresenter(nullptr);
    win::SetMessageBoxPoster(nullptr);
    dispatcher.SetWakeup(nullptr);
    dispatcher.Stop();
    closing = false;
    afterDialogs.clear();
}

void AfterModalDialogs(std::function<void()> work) {
    closing = true;
    if (openDialogs.empty()) {
        work();
        return;
    }
    afterDialogs.push_back(std::move(work));
    for (wxDialog* dialog : openDialogs) {
        if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
    }
}

}  // namespace wxui
