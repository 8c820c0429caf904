/*
 * Builds the dialog's options with fake cameras, or with the plug-in clients when the setup asks
 * for them, then opens the dialog and passes its log and both ports to Started; the destructor
 * closes the dialog.
 */
#include "support/KestrinFixture.h"

#include "camserver/k2/GatanCameraClient.h"
#include "camserver/k2/K2CameraClient.h"

KestrinFixture::KestrinFixture(Setup setup) {
    CKestrinDlg::Options options;
    Prepare(setup, "K2CameraSetting.dat", options.server);
    options.folder = folder_.File("");
    options.referenceCamera = [this] { return std::make_unique<FakeReferenceCamera>(referenceBoard_); };
    if (setup.plugIn) {
        options.server.backEnd = MakeK2CameraClient;
        options.referenceCamera = [this] { return MakeGatanCameraClient(dialog_->Log); };
    } else if (setup.withCamera) {
        options.server.backEnd = [this](ServerLog& log) -> std::unique_ptr<K2CameraBackEnd> {
            // While unreachable is above zero, each back-end request uses up one count and returns
            // no camera, so a test can make the first attempts fail.
            if (board_.unreachable > 0) {
                --board_.unreachable;
                return nullptr;
            }
            return std::make_unique<FakeK2Camera>(board_, log);
        };
    }
    dialog_ = std::make_unique<CKestrinDlg>(options);
    dialog_->OnInitDialog();
    Started(dialog_->Log, dialog_->Server().EmPort(), dialog_->Server().TvPort());
}

KestrinFixture::~KestrinFixture() {
    dialog_->OnClose();
}
