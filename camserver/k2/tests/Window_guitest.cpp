// Runs KestrinGatanK2 windowed on a private Xvfb display, with no camera registered, serves two EM requests
// and checks the screenshot: the log list shows its ten rows in alternating bands, the five even ones
// RGB(240, 255, 240). The picture stays in the build folder as camserver/k2/kestrin_screenshot.png.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "camserver/k2/K2Settings.h"
#include "protocol/CameraServerClient.h"
#include "protocol/ServerAddresses.h"
#include "testsupport/ListeningPort.h"
#include "testsupport/PrivateComEnvironment.h"
#include "testsupport/SyntheticImage.h"
#include "testsupport/XvfbScreen.h"

namespace {

constexpr unsigned kEvenRow = 0xF0FFF0;

// The most bands of the even rows' colour down any one column: runs of at least 8 such pixels, where a gap of
// fewer than 6 other pixels (a dash or a dot of a row's text) does not end a band; a white odd row does.
int GreenBands(const xvfb::Screen& s) {
    int most = 0;
    for (int x = 0; x < s.width; x += 7) {
        int bands = 0, run = 0, gap = 6;
        for (int y = 0; y < s.height; ++y) {
            if (s.Pixel(x, y) == kEvenRow) {
                if (gap >= 6) run = 0;
                gap = 0;
                if (++run == 8) ++bands;
            } else {
                ++gap;
            }
        }
        most = std::max(most, bands);
    }
    return most;
}

// The EM port from the program's row "Listening on port: N"; 0 before it.
uint16_t EmPort(const std::string& output) {
    return PortIn(output, "Listening on port: ").value_or(0);
}

TEST(KestrinWindow, ShowsTheRowsOfServedRequestsInAlternatingBands) {
#ifndef T4_WITH_WINDOWS
    GTEST_SKIP() << "built without windows";
#endif
    // A registry of its own, where no camera class is registered, for the program too.
    UsePrivateComEnvironment("kestrinwindow");
    TemporaryFolder folder;
    xvfb::ScreenTest screen(1024, 900, folder.File(""));
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    const std::string png = T4_BINARY_DIR "/camserver/k2/kestrin_screenshot.png";
    const std::vector<std::string> command = {T4_BINARY_DIR "/camserver/k2/KestrinGatanK2",
                                              "--home",
                                              folder.File(""),
                                              "--em-port",
                                              "0",
                                              "--tv-port",
                                              "0"};
    CameraIP.Set("127.0.0.1");
    int served = 0;
    EXPECT_EQ(screen.ShowAndCheck(command, png,
                                  [&](const xvfb::Screen& shot) -> std::string {
                                      // The welcome row, two reference rows and four start-up rows first;
                                      // then each request's row and one row saying the camera cannot be
                                      // made, with its count.
                                      while (served < 2) {
                                          CameraServerClient client;
                                          client.EmPort = EmPort(screen.ProgramOutput());
                                          if (client.EmPort == 0) return "not listening yet";
                                          client.SetEMRegion(10, 0, 0, 9, 9, 1, 1);
                                          if (!client.AcquireEM()) return "no reply yet";
                                          ++served;
                                      }
                                      const int bands = GreenBands(shot);
                                      return bands == 5 ? "" : std::to_string(bands) + " even rows shown";
                                  }),
              "")
        << "screenshot: " << png << "\n"
        << screen.ProgramOutput();
    const int status = screen.StopProgram();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "KestrinGatanK2 did not end on SIGTERM";
    EXPECT_EQ(std::filesystem::file_size(folder.File("K2CameraSetting.dat")), ServerSettingsRecord::kSize);
}

}  // namespace
