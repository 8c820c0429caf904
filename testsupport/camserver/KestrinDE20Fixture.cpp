/*
 * Builds the KestrinDE20 dialog in the fixture's temporary folder, which is also made the program
 * folder, wires the person-like actions to it, runs its initialisation and waits for its camera
 * tasks. It then records the dialog's log list and listening ports in the base fixture. Close runs
 * the dialog's close at most once.
 */
#include "testsupport/camserver/KestrinDE20Fixture.h"

#include "platform/win/ProgramFolder.h"

KestrinDE20Fixture::KestrinDE20Fixture(Setup setup) {
    // Set before Prepare writes the settings file and before the dialog is built.
    win::SetProgramFolder(folder_.File(""), nullptr);
    CKestrinDE20Dlg::Options options;
    Prepare(setup, "DECameraSetting.dat", options.server);
    options.folder = folder_.File("");
    options.endpoint = setup.endpoint;
    dialog_ = std::make_unique<CKestrinDE20Dlg>(options);
    ui_ = std::make_unique<ServerDialogActions>(dialog_->Controls, dialog_->Combos(),
                                                [this] { dialog_->OnClose(); });
    dialog_->OnInitDialog();
    dialog_->WaitCameraTasks();
    Started(dialog_->Log, dialog_->Server().EmPort(), dialog_->Server().TvPort());
}

KestrinDE20Fixture::~KestrinDE20Fixture() {
    Close();
}

void KestrinDE20Fixture::Close() {
    // closed_ keeps the destructor from closing a dialog a test already closed.
    if (!closed_) dialog_->OnClose();
    closed_ = true;
}

std::vector<std::string> KestrinDE20Fixture::RowActions() {
    std::vector<std::string> actions;
    // Column 3 holds the action; the empty prefix matches every row.
    for (const auto& row : RowsStarting("")) actions.push_back(row[3]);
    return actions;
}
