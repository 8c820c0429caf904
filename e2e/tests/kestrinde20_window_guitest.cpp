// Runs KestrinDE20 windowed on a private Xvfb display beside de20sim and temsim, serves two EM requests and
// checks the screenshot: the log list shows its eight rows (the welcome row, the temperature row, four
// start-up rows and the two requests), each closed by a grid line. The picture stays in the build folder as
// camserver/de20/kestrinde20_screenshot.png.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/ServerWindow.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/SyntheticImage.h"

namespace {

// The grid lines of the log list: lines of one dark colour across the list's first 420 pixels, above the
// dialog's groups (the list's header line is lighter).
int GridLines(const xvfb::Screen& s) {
    int lines = 0;
    for (int y = 0; y < std::min(s.height, 490); ++y) {
        const unsigned colour = s.Pixel(20, y);
        bool uniform = (colour >> 16 & 0xFF) < 0xC8 && (colour >> 8 & 0xFF) < 0xC8 && (colour & 0xFF) < 0xC8;
        for (int x = 20; uniform && x < 440; ++x) uniform = s.Pixel(x, y) == colour;
        lines += uniform ? 1 : 0;
    }
    return lines;
}

TEST(KestrinDE20Window, ShowsTheRowsOfServedRequests) {
#ifndef T4_WITH_WINDOWS
    GTEST_SKIP() << "built without windows";
#endif
    TemporaryFolder folder;
    ChildProcess temsim(
        {BuiltProgram("sim/temserver/temsim"), "--port", "0", "--query-port", "0", "--state-port", "0"});
    ReadPort(temsim, "command");
    ReadPort(temsim, "query");
    const int statePort = ReadPort(temsim, "state");
    ChildProcess de20sim({BuiltProgram("sim/de20/de20sim"), "--command-port", "0", "--image-port", "0",
                          "--tem", "127.0.0.1:" + std::to_string(statePort)});
    const int commandPort = ReadPort(de20sim, "command");
    const int imagePort = ReadPort(de20sim, "image");
    ASSERT_NE(imagePort, 0);
    xvfb::ScreenTest screen(1024, 900, folder.File(""));
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    ServedWindow window;
    window.command = KestrinDE20Command(folder.File(""), commandPort, imagePort);
    window.png = T4_BINARY_DIR "/camserver/de20/kestrinde20_screenshot.png";
    window.lastPixel = 255;
    window.check = [](const xvfb::Screen& shot) -> std::string {
        const int lines = GridLines(shot);
        return lines == 8 ? "" : std::to_string(lines) + " rows shown";
    };
    EXPECT_EQ(ShowServingTwoRequests(screen, window), "") << "screenshot: " << window.png << "\n"
                                                          << screen.ProgramOutput();
    EXPECT_TRUE(EndsOnSigterm(screen)) << "KestrinDE20 did not end on SIGTERM";
    EXPECT_EQ(std::filesystem::file_size(folder.File("DECameraSetting.dat")), 1068u);
    EXPECT_NE(screen.ProgramOutput().find(
                  "| Success | Acquire Image(256*256) -> Exp(10ms)|OffsetXY(0,0)|BinXY(1,1)"),
              std::string::npos);
}

}  // namespace
