#pragma once

#include <memory>
#include <string>
#include <vector>

#include "camserver/common/ServerDialogActions.h"
#include "camserver/de20/KestrinDE20Dlg.h"
#include "testsupport/camserver/ServerFixture.h"

// A running KestrinDE20 dialog on ephemeral ports of 127.0.0.1, started and connected to the DE server at
// the given endpoint (by default none is there), with a clock of the test's own (whole seconds, for the TV
// quiet rule) and short limits, in a temporary folder of its own that is also the program folder.
class KestrinDE20Fixture : public ServerFixture {
public:
    struct Setup : ServerFixtureSetup<DE20SettingsRecord> {
        DeServerEndpoint endpoint{"127.0.0.1", 1, 1};
    };

    KestrinDE20Fixture() : KestrinDE20Fixture(Setup{}) {}
    explicit KestrinDE20Fixture(Setup setup);
    ~KestrinDE20Fixture();

    CKestrinDE20Dlg& Dialog() { return *dialog_; }
    // What a person does on the dialog.
    ServerDialogActions& Ui() { return *ui_; }
    // The dialog's close (also at the fixture's end, when not done before).
    void Close();

    // The actions of all rows, top first.
    std::vector<std::string> RowActions();

private:
    std::unique_ptr<CKestrinDE20Dlg> dialog_;
    std::unique_ptr<ServerDialogActions> ui_;
    bool closed_ = false;
};
