// Runs KestrinGatanK2 windowed on a private Xvfb display, with no camera registered, serves two EM requests
// and checks the screenshot: the log list shows its ten rows in alternating bands, the five even ones
// RGB(240, 255, 240). The picture stays in the build folder as camserver/k2/kestrin_screenshot.png.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "camserver/k2/K2Settings.h"
#include "support/ServerWindow.h"
#include "testsupport/SyntheticImage.h"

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

// The program's registry (that of this test program, see message_box_signal_guitest.cpp) holds no camera.
TEST(KestrinWindow, ShowsTheRowsOfServedRequestsInAlternatingBands) {
#ifndef T4_WITH_WINDOWS
    GTEST_SKIP() << "built without windows";
#endif
    TemporaryFolder folder;
    xvfb::ScreenTest screen(1024, 900, folder.File(""));
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    ServedWindow window;
    window.command = KestrinCommand(folder.File(""));
    window.png = T4_BINARY_DIR "/camserver/k2/kestrin_screenshot.png";
    window.lastPixel = 9;
    // The welcome row, two reference rows and four start-up rows first; then each request's row and one row
    // saying the camera cannot be made, with its count.
    window.check = [](const xvfb::Screen& shot) -> std::string {
        const int bands = GreenBands(shot);
        return bands == 5 ? "" : std::to_string(bands) + " even rows shown";
    };
    EXPECT_EQ(ShowServingTwoRequests(screen, window), "") << "screenshot: " << window.png << "\n"
                                                          << screen.ProgramOutput();
    EXPECT_TRUE(EndsOnSigterm(screen)) << "KestrinGatanK2 did not end on SIGTERM";
    EXPECT_EQ(std::filesystem::file_size(folder.File("K2CameraSetting.dat")), ServerSettingsRecord::kSize);
}

}  // namespace
