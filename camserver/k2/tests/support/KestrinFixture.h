#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "camserver/k2/KestrinDlg.h"
#include "platform/win/Socket.h"
#include "support/FakeK2Camera.h"
#include "support/FakeReferenceCamera.h"
#include "testsupport/SyntheticImage.h"

// A running KestrinGatanK2 dialog on ephemeral ports with fake cameras, a clock of the test's own (whole
// seconds, for the TV quiet rule) and short limits, in a temporary folder of its own.
class KestrinFixture {
public:
    struct Setup {
        bool withCamera = true;
        // The camera plug-in's classes through COM instead of the fake cameras.
        bool plugIn = false;
        std::chrono::milliseconds commandLimit{2000};
        std::chrono::milliseconds replyLimit{5000};
        // Writes the settings file before the dialog starts.
        std::function<void(ServerSettingsRecord&)> settings;
    };

    KestrinFixture() : KestrinFixture(Setup{}) {}
    explicit KestrinFixture(Setup setup);
    ~KestrinFixture();

    CKestrinDlg& Dialog() { return *dialog_; }
    FakeK2Board& Board() { return board_; }
    FakeReferenceCamera::Board& ReferenceBoard() { return referenceBoard_; }
    uint16_t EmPort() const { return emPort_; }
    uint16_t TvPort() const { return tvPort_; }
    std::string File(const std::string& name) const { return folder_.File(name); }
    void SetClock(int64_t seconds) { clock_ = seconds; }

    // The rows whose action begins with prefix, top first.
    std::vector<std::vector<std::string>> RowsStarting(const std::string& prefix);

    // A connection to a port with the command already sent.
    platform::TcpSocket Send(uint16_t port, const CameraCommand& command);

private:
    TemporaryFolder folder_;
    FakeK2Board board_;
    FakeReferenceCamera::Board referenceBoard_;
    std::atomic<int64_t> clock_{1000};
    std::unique_ptr<CKestrinDlg> dialog_;
    uint16_t emPort_ = 0;
    uint16_t tvPort_ = 0;
};
