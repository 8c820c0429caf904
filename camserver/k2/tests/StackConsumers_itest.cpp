// Stacks that the KestrinGatanK2 program writes from the camera host with the plug-in, taken by their
// readers: the CTF-find server Orvane hears of them through the stack notice, and mrcconvert and gainextract
// turn them into what NumPy makes of the same frames and gain map. Every part runs as a process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camserver/common/ServerLog.h"
#include "camserver/k2/K2Settings.h"
#include "platform/win/FormatText.h"
#include "platform/win/SettingsRecord.h"
#include "protocol/CameraServerClient.h"
#include "protocol/ServerAddresses.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/CtfFindCall.h"
#include "testsupport/OrvaneTest.h"
#include "testsupport/PrivateIpcNamespace.h"
#include "testsupport/RunningHost.h"

namespace {

constexpr auto kLineLimit = std::chrono::seconds(60);

// N from the first line holding "<ready>N"; nothing when the program ends or stays silent.
std::optional<uint16_t> PortAfter(ChildProcess& program, const std::string& ready) {
    while (auto line = program.readLine(kLineLimit)) {
        const auto at = line->find(ready);
        if (at != std::string::npos) return static_cast<uint16_t>(std::stoi(line->substr(at + ready.size())));
    }
    return std::nullopt;
}

// The lines of a program up to the first that starts with prefix, that one included; empty when it does
// not come.
std::vector<std::string> LinesUntil(ChildProcess& program, const std::string& prefix) {
    std::vector<std::string> lines;
    while (auto line = program.readLine(kLineLimit)) {
        lines.push_back(*line);
        if (line->rfind(prefix, 0) == 0) return lines;
    }
    return {};
}

size_t CountStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t count = 0;
    for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

// 8-bit stacks (DoseFragCentroid) of frames of 300 ms, without the notice.
ServerSettingsRecord EightBitStacks(bool async) {
    ServerSettingsRecord settings;
    settings.imagingMode = 5;
    settings.eightBitStack = 1;
    settings.asyncStack = async ? 1 : 0;
    settings.frameExposureMs = 300;
    settings.sendStackNotice = 0;
    return settings;
}

class KestrinStackConsumers : public testing::Test {
protected:
    void SetUp() override {
        // A namespace of this test's own: no shared memory of a server of this process is in the program's
        // way.
        UsePrivateIpcNamespace("kestrinstacks");
        host_ = std::make_unique<marlccd_test::RunningHost>(std::vector<std::string>{}, 0);
        ASSERT_EQ(host_->firstLine(), "ready");
        CameraIP.Set("127.0.0.1");
    }

    // One stack request to the program started with these settings, in this mode, of these frames, with
    // the stack prefix and film number film; the program is closed afterwards, which waits for its stack
    // writer. The client receives zeros.
    void WriteStack(ServerSettingsRecord settings, int film, int32_t exposureMs, int32_t w, int32_t h) {
        settings.stackPrefix = Prefix();
        settings.filmNumber = film;
        ASSERT_TRUE(win::SaveSettingsRecord(home_.File("K2CameraSetting.dat"), settings));
        const std::vector<std::string> arguments = {BuiltProgram("camserver/k2/KestrinGatanK2"),
                                                    "--headless",
                                                    "--home",
                                                    home_.File(""),
                                                    "--em-port",
                                                    "0",
                                                    "--tv-port",
                                                    "0"};
        ChildProcess program(arguments);
        ASSERT_TRUE(program.started());
        const auto port = PortAfter(program, "Listening on port: ");
        ASSERT_TRUE(port);
        CameraServerClient client;
        client.EmPort = *port;
        client.SetEMRegion(exposureMs, 0, 0, 2 * w - 1, 2 * h - 1, 2, 2);
        ASSERT_TRUE(client.AcquireEM());
        const std::vector<float> image(client.EmImage, client.EmImage + static_cast<size_t>(w) * h);
        EXPECT_EQ(image, std::vector<float>(static_cast<size_t>(w) * h, 0.0f));
        // The request's rows: "Success", and "Save" with the stack's path once it is written.
        std::string rows;
        const std::string saved = "| Save | Dose fragmentation stack: " + Stack(film);
        while (auto line = program.readLine(kLineLimit)) {
            rows += *line + "\n";
            if (rows.find(saved) != std::string::npos && rows.find("| Acquire Image") != std::string::npos)
                break;
            if (line->find("| Failed |") != std::string::npos) break;
        }
        EXPECT_NE(rows.find(saved), std::string::npos) << rows;
        EXPECT_NE(rows.find("| Success | Acquire Image"), std::string::npos) << rows;
        EXPECT_EQ(program.terminate(), 0);
    }
    std::string Prefix() const { return home_.File("stack_"); }
    std::string Stack(int film) const { return Prefix() + win::FormatText("%04d.mrc", film); }

    std::unique_ptr<marlccd_test::RunningHost> host_;
    TemporaryFolder home_;
};

// An 8-bit stack reaches Orvane, which fits only float and 16-bit images and says so without a row; the
// counting stack after it is its first row. Both are of one size: the host keeps the shared memory of the
// first server, which the restarted one uses only when it holds the image.
TEST_F(KestrinStackConsumers, OrvaneHearsOfEachStackAndFitsTheFloatOne) {
    TemporaryFolder orvaneFolder;
    const auto bin = PrepareOrvaneFolder(orvaneFolder, EchoLibrary());
    ChildProcess orvane({(bin / "Orvane").string(), "--headless", "--port", "0", "--home",
                         orvaneFolder.File(""), "--ui", "set 1009 4", "--ui", "press \"Start server\""});
    ASSERT_TRUE(orvane.started());
    const auto orvanePort = PortAfter(orvane, "Listening on port ");
    ASSERT_TRUE(orvanePort);
    ServerSettingsRecord eightBit = EightBitStacks(true);
    eightBit.sendStackNotice = 1;
    eightBit.ctfFindAddress = "127.0.0.1";
    eightBit.ctfFindPort = *orvanePort;
    WriteStack(eightBit, 1, 900, 64, 48);
    const auto refused = LinesUntil(orvane, "Status: Failed to binning Image.");
    ASSERT_FALSE(refused.empty()) << "Orvane did not hear of " << Stack(1);
    EXPECT_EQ(CountStarting(refused, "Row:"), 0u);

    ServerSettingsRecord counting = eightBit;
    counting.imagingMode = 4;
    counting.asyncStack = 0;
    counting.frameExposureMs = 250;
    WriteStack(counting, 2, 1000, 64, 48);
    const auto fitted = LinesUntil(orvane, "Row:");
    ASSERT_FALSE(fitted.empty()) << "Orvane did not hear of " << Stack(2);
    EXPECT_EQ(fitted.back().rfind("Row: 1 stack_0002.mrc ", 0), 0u) << fitted.back();
    EXPECT_EQ(CountStarting(fitted, "Status: Failed"), 0u);
    EXPECT_EQ(orvane.terminate(), 0);
}

// The tools' output equals NumPy's frames x gain of the stack the server wrote; a single changed value in
// the converted file is found.
TEST_F(KestrinStackConsumers, ToolsOutputEqualsNumPysFramesTimesGain) {
    WriteStack(EightBitStacks(false), 1, 900, 64, 48);
    const std::string converted = home_.File("converted.mrc");
    const std::string gain = home_.File("gain.mrc");
    const std::string tools = T4_BINARY_DIR "/tools/";
    ASSERT_EQ(ChildProcess({tools + "mrcconvert", Stack(1), converted}).wait(), 0);
    ASSERT_EQ(ChildProcess({tools + "gainextract", Stack(1), gain}).wait(), 0);
    const std::vector<std::string> check = {
        "/usr/bin/python3", T4_SOURCE_DIR "/tools/scripts/mrcstack.py", "check", Stack(1), converted, gain};
    EXPECT_EQ(ChildProcess(check).wait(), 0);

    // The last value of the last frame, one bit away.
    std::fstream file(converted, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(-1, std::ios::end);
    const char last = static_cast<char>(file.get());
    file.seekp(-1, std::ios::end);
    file.put(static_cast<char>(last ^ 1));
    file.close();
    EXPECT_NE(ChildProcess(check).wait(), 0);
}

}  // namespace
