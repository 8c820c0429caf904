/*
 * Runs the built KestrinGatanK2 program as a child process and talks to it only through its
 * standard output, the camera-server protocol and the settings file it leaves in its home folder.
 * The ports are learned from the program's output lines. One EM and one TV request are then sent.
 * The test waits for the EM request's row, terminates the program, and reads two 4-byte integers
 * straight out of the saved settings record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "camserver/k2/K2Settings.h"
#include "platform/win/Socket.h"
#include "protocol/CameraServerClient.h"
#include "protocol/ServerAddresses.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ListeningPort.h"
#include "testsupport/SyntheticImage.h"

namespace {

// The program headless on ephemeral ports, without a camera: rows on standard output, requests answered
// "Failed" with zeros, the settings saved on SIGTERM with the edits the command line made.
TEST(KestrinProgram, ServesHeadlessAndSavesItsSettingsOnClose) {
    TemporaryFolder home;
    // Port 0 lets the system choose free ports, so the real ports are known only from the
    // "Listening on" lines read below.
    ChildProcess program({BuiltProgram("camserver/k2/KestrinGatanK2"), "--headless", "--home", home.File(""),
                          "--em-port", "0", "--tv-port", "0", "--ui", "set 1033 17", "--ui",
                          "press Counting"});
    ASSERT_TRUE(program.started());
    CameraServerClient client;
    CameraIP.Set("127.0.0.1");
    // The two threads start in either order.
    std::optional<uint16_t> em, tv;
    // If the program ends before printing both ports, readLine returns nothing and the assertion
    // stops the test instead of looping forever.
    while (!em || !tv) {
        auto line = program.readLine();
        ASSERT_TRUE(line);
        if (auto port = PortIn(*line, "Listening on port: ")) em = port;
        if (auto port = PortIn(*line, "Listening on TV port: ")) tv = port;
    }
    client.EmPort = *em;
    client.TvPort = *tv;
    // The corners (0,0) and (9,9) are inclusive, so this is a 10 x 10 region at binning 1 with a
    // 10 ms exposure, which is exactly what the row searched for below spells out.
    client.SetEMRegion(10, 0, 0, 9, 9, 1, 1);
    ASSERT_TRUE(client.AcquireEM());
    EXPECT_EQ(client.EmImage[0], 0.0f);
    // The TV region is 1024 x 1024 at binning 2.
    client.SetTVRegion(10, 0, 0, 1023, 1023, 2, 2);
    ASSERT_TRUE(client.AcquireTV());
    bool failedRow = false;
    // If the output ends without the row, the loop ends and failedRow stays false.
    while (auto line = program.readLine()) {
        if (line->find("| Failed | Acquire Image(10*10) -> Exp(10ms)|OffsetXY(0,0)|BinXY(1,1)") !=
            std::string::npos) {
            failedRow = true;
            break;
        }
    }
    EXPECT_TRUE(failedRow);
    EXPECT_EQ(program.terminate(), 0);
    // The size must match the record exactly before reading at fixed offsets; a shorter file would
    // make the reads at offset 1068 run past the data.
    ASSERT_EQ(std::filesystem::file_size(home.File("K2CameraSetting.dat")), ServerSettingsRecord::kSize);
    std::ifstream in(home.File("K2CameraSetting.dat"), std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    int32_t mode = 0, film = 0;
    // Both values are copied raw, in host byte order; 2 and 17 are the values left by the two --ui
    // edits.
    std::memcpy(&mode, bytes.data() + 36, 4);
    std::memcpy(&film, bytes.data() + 1068, 4);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(film, 17);
}

}  // namespace
