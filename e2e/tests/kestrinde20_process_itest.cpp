// KestrinDE20 as a program, headless, between the operator program's camera client and de20sim beside
// temsim: the image the DE server logged reaches the client with the settings of the settings file, the rows
// go to standard output, and an edit from the command line is saved on SIGTERM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "camserver/de20/DE20Settings.h"
#include "platform/win/SettingsRecord.h"
#include "protocol/ServerAddresses.h"
#include "sim/de20/DeServer.h"
#include "support/PatientLimits.h"
#include "talmera4/core/CameraClient.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ListeningPort.h"
#include "testsupport/SyntheticImage.h"

namespace {

// Reads lines until one holds text; false at the end of the output.
bool ReadUntil(ChildProcess& program, const std::string& text) {
    // Every line read is consumed, so the next read starts after the matching line.
    while (auto line = program.readLine()) {
        if (line->find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(KestrinDE20Program, ServesTheImagesOfTheDEServerHeadlessAndSavesItsSettings) {
    TemporaryFolder home;
    ChildProcess temsim(
        {BuiltProgram("sim/temserver/temsim"), "--port", "0", "--query-port", "0", "--state-port", "0"});
    ASSERT_TRUE(temsim.started());
    ReadPort(temsim, "command");
    ReadPort(temsim, "query");
    // Only the state port is used: de20sim reaches temsim through it via --tem.
    const int statePort = ReadPort(temsim, "state");
    // de20sim writes one line per DE request here; the log is parsed only after de20sim has ended.
    const std::string log = home.File("de20sim.log");
    ChildProcess de20sim({BuiltProgram("sim/de20/de20sim"), "--command-port", "0", "--image-port", "0",
                          "--tem", "127.0.0.1:" + std::to_string(statePort), "--log", log});
    const int commandPort = ReadPort(de20sim, "command");
    const int imagePort = ReadPort(de20sim, "image");
    ASSERT_NE(imagePort, 0);

    // This file is written before KestrinDE20 starts, so the 40 frames per second and EM
    // correction 0 that the DE server must receive come from it.
    DE20SettingsRecord settings;
    settings.framesPerSecond = 40;
    settings.emCorrection = 0;
    ASSERT_TRUE(win::SaveSettingsRecord(home.File("DECameraSetting.dat"), settings));
    // Port 0 lets the program choose its listening ports, which are read back from its output
    // below. The --ui edit must come back as emRefExposure 1.5 in the saved file.
    ChildProcess program({BuiltProgram("camserver/de20/KestrinDE20"), "--headless", "--home", home.File(""),
                          "--em-port", "0", "--tv-port", "0", "--de-command-port",
                          std::to_string(commandPort), "--de-image-port", std::to_string(imagePort), "--ui",
                          "set 1038 1.5"});
    ASSERT_TRUE(program.started());
    std::optional<uint16_t> em, tv;
    bool temperature = false;
    // The client connects only after both ports and the temperature row have appeared;
    // ASSERT_TRUE(line) ends the test if the output stops first.
    while (!em || !tv || !temperature) {
        auto line = program.readLine();
        ASSERT_TRUE(line);
        if (auto port = PortIn(*line, "Listening on port: ")) em = port;
        if (auto port = PortIn(*line, "Listening on TV port: ")) tv = port;
        temperature =
            temperature || line->find("| log | Detector temperature(Celsius) is ") != std::string::npos;
    }
    CameraIP.Set("127.0.0.1");
    CCameraClient client;
    GivePatientLimits(client);
    client.EmPort = *em;
    client.TvPort = *tv;
    // Columns 512..767 and rows 256..511 at binning 1 give 767 - 512 + 1 = 256 by 511 - 256 + 1 =
    // 256 pixels, as the log row below states with its 200 ms exposure.
    ASSERT_EQ(client.SetEMRegion(200, 512, 256, 767, 511, 1, 1), std::make_pair(256, 256));
    ASSERT_TRUE(client.AcquireEM());
    EXPECT_TRUE(
        ReadUntil(program, "| Success | Acquire Image(256*256) -> Exp(200ms)|OffsetXY(512,256)|BinXY(1,1)"));
    // The pixels are narrowed to 16 bits and hashed over 256 * 256 * 2 bytes. The 16 hex digits,
    // plus the terminator in hash[17], must match the hash de20sim logged for the image it served.
    std::vector<uint16_t> pixels(256 * 256);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(client.EmImage[i]);
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, de::ImageHash(pixels.data(), pixels.size() * 2));
    client.SetTVRegion(50, 0, 0, 1023, 1023, 2, 2);
    ASSERT_TRUE(client.AcquireTV());
    EXPECT_GT(std::count(client.TvFrame, client.TvFrame + kTvFrameBytes, 255), 0);
    // KestrinDE20 ends first, while de20sim still runs, and saves its settings on SIGTERM.
    EXPECT_EQ(program.terminate(), 0);
    EXPECT_EQ(de20sim.terminate(), 0);
    EXPECT_EQ(temsim.terminate(), 0);

    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::string image = std::string(R"(getImage [DE-20] "256x256" ")") + hash + R"(" ok)";
    const auto emImage = std::find(lines.begin(), lines.end(), image);
    ASSERT_NE(emImage, lines.end()) << image;
    // Both property checks search only the rows before the image, so they test what was set before
    // it was taken.
    EXPECT_NE(std::find(lines.begin(), emImage, R"(setProperty [DE-20] "Frames Per Second" "40.000000" ok)"),
              emImage);
    // The EM correction of the settings file: raw images, never the default correction.
    EXPECT_EQ(std::find(lines.begin(), emImage,
                        R"(setProperty [DE-20] "Correction Mode" "Gain and Dark Corrected" ok)"),
              emImage);

    // The saved record must keep its exact size and read back with the file's 40 and 0 plus the
    // command-line edit.
    ASSERT_EQ(std::filesystem::file_size(home.File("DECameraSetting.dat")), DE20SettingsRecord::kSize);
    std::ifstream file(home.File("DECameraSetting.dat"), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    DE20SettingsRecord saved;
    win::RecordReader reader(bytes);
    saved.Fields(reader);
    EXPECT_EQ(saved.framesPerSecond, 40);
    EXPECT_EQ(saved.emCorrection, 0);
    EXPECT_EQ(saved.emRefExposure, 1.5f);
}

}  // namespace
