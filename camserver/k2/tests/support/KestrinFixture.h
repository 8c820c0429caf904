#pragma once

#include <memory>

#include "camserver/k2/KestrinDlg.h"
#include "support/FakeK2Camera.h"
#include "support/FakeReferenceCamera.h"
#include "testsupport/camserver/ServerFixture.h"

// A running KestrinGatanK2 dialog on ephemeral ports with fake cameras, a clock of the test's own (whole
// seconds, for the TV quiet rule) and short limits, in a temporary folder of its own.
class KestrinFixture : public ServerFixture {
public:
    struct Setup : ServerFixtureSetup<ServerSettingsRecord> {
        bool withCamera = true;
        // The camera plug-in's classes through COM instead of the fake cameras.
        bool plugIn = false;
    };

    KestrinFixture() : KestrinFixture(Setup{}) {}
    explicit KestrinFixture(Setup setup);
    ~KestrinFixture();

    CKestrinDlg& Dialog() { return *dialog_; }
    FakeK2Board& Board() { return board_; }
    FakeReferenceCamera::Board& ReferenceBoard() { return referenceBoard_; }

private:
    FakeK2Board board_;
    FakeReferenceCamera::Board referenceBoard_;
    std::unique_ptr<CKestrinDlg> dialog_;
};
