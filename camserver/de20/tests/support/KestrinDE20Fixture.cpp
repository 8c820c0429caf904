/*
 * Builds a server dialog for a test around its own program folder. Optional settings are saved
 * into a settings file there before the dialog is made. The server is given the loopback address,
 * ports of 0, the test's limits and the fixture's clocks. The dialog is initialised and its camera
 * tasks are waited for before Started is handed the log and the ports the server reports. Close
 * ends the dialog once, whether the test or the destructor calls it.
 */
#include "support/KestrinDE20Fixture.h"

#include "platform/win/ProgramFolder.h"
#include "platform/win/SettingsRecord.h"

KestrinDE20Fixture::KestrinDE20Fixture(Setup setup) {
    win::SetProgramFolder(folder_.File(""), nullptr);
    if (setup.settings) {
        DE20SettingsRecord record;
        setup.settings(record);
        win::SaveSettingsRecord(folder_.File("DECameraSetting.dat"), record);
    }
    CKestrinDE20Dlg::Options options;
    options.folder = folder_.File("");
    options.endpoint = setup.endpoint;
    options.server.address = "127.0.0.1";
    options.server.emPort = 0;
    options.server.tvPort = 0;
    options.server.limits = {setup.commandLimit, setup.replyLimit};
    options.server.secondsNow = Clock();
    options.server.steadyNow = SteadyClock();
    dialog_ = std::make_unique<CKestrinDE20Dlg>(options);
    ui_ = std::make_unique<ServerDialogActions>(dialog_->Controls, dialog_->Combos(),
                                                [this] { dialog_->OnClose(); });
    dialog_->OnInitDialog();
    // The test begins only after the camera tasks that OnInitDialog started have finished.
    dialog_->WaitCameraTasks();
    Started(dialog_->Log, dialog_->Server().EmPort(), dialog_->Server().TvPort());
}

KestrinDE20Fixture::~KestrinDE20Fixture() {
    Close();
}

void KestrinDE20Fixture::Close() {
    // closed_ stops OnClose from running again when the test closed the dialog before the
    // destructor.
    if (!closed_) dialog_->OnClose();
    closed_ = true;
}

std::vector<std::string> KestrinDE20Fixture::RowActions() {
    std::vector<std::string> actions;
    for (const auto& row : RowsStarting("")) actions.push_back(row[3]);
    return actions;
}
