#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "camserver/common/ClientWatch.h"
#include "camserver/common/ServerLog.h"
#include "platform/win/SettingsRecord.h"
#include "platform/win/Socket.h"
#include "protocol/CameraCommand.h"
#include "testsupport/SyntheticImage.h"

// How a camera server's fixture starts its dialog: the limits, and the edits of its settings file.
template <class Record>
struct ServerFixtureSetup {
    std::chrono::milliseconds commandLimit{2000};
    std::chrono::milliseconds replyLimit{5000};
    // Writes the settings file before the dialog starts.
    std::function<void(Record&)> settings;
};

// What the fixtures of the camera servers share: a temporary folder of the test's own, a clock of the test's
// own (whole seconds, for the TV quiet rule), the ports the dialog listens on and a look at its log list.
class ServerFixture {
public:
    uint16_t EmPort() const { return emPort_; }
    uint16_t TvPort() const { return tvPort_; }
    std::string File(const std::string& name) const { return folder_.File(name); }
    void SetClock(int64_t seconds) { clock_ = seconds; }

    // The rows whose action begins with prefix, top first.
    std::vector<std::vector<std::string>> RowsStarting(const std::string& prefix);
    // Waits, four minutes at most, until at least count rows begin with prefix. A reply sent while the image
    // still arrives (KestrinDE20's) may reach its client before the request's row is written.
    bool AwaitRows(const std::string& prefix, size_t count);

    // A connection to a port of 127.0.0.1 with the command already sent.
    platform::TcpSocket Send(uint16_t port, const CameraCommand& command);

protected:
    ServerFixture() = default;
    ~ServerFixture() = default;
    ServerFixture(const ServerFixture&) = delete;
    ServerFixture& operator=(const ServerFixture&) = delete;

    // The test's clock, for the server's options: whole seconds, and the same as the clients' steady time.
    std::function<int64_t()> Clock() {
        return [this] { return clock_.load(); };
    }
    ClientWatch::SteadyClock SteadyClock() {
        return [this] { return std::chrono::steady_clock::time_point(std::chrono::seconds(clock_.load())); };
    }
    // Writes the settings file of the folder with the setup's edits, when it has any, and fills the server's
    // options: ephemeral ports of 127.0.0.1, the setup's limits and the test's clock.
    template <class Record, class ServerOptions>
    void Prepare(const ServerFixtureSetup<Record>& setup, const std::string& settingsFile,
                 ServerOptions& server) {
        if (setup.settings) {
            Record record;
            setup.settings(record);
            win::SaveSettingsRecord(folder_.File(settingsFile), record);
        }
        server.address = "127.0.0.1";
        server.emPort = 0;
        server.tvPort = 0;
        server.limits = {setup.commandLimit, setup.replyLimit};
        server.secondsNow = Clock();
        server.steadyNow = SteadyClock();
    }
    // The started dialog's log list and the ports it listens on (0 for a port that failed).
    void Started(ServerLog& log, std::optional<uint16_t> emPort, std::optional<uint16_t> tvPort);

    TemporaryFolder folder_;

private:
    std::atomic<int64_t> clock_{1000};
    ServerLog* log_ = nullptr;
    uint16_t emPort_ = 0;
    uint16_t tvPort_ = 0;
};
