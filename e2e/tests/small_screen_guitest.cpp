// Runs each dialog program, KestrinGatanK2, KestrinDE20 and Orvane, windowed on a private Xvfb display of a
// laptop's 1366 x 768 and checks the screenshot: the dialog shows whole, its bottom and right edges above the
// white root window, and the camera servers' Film No. up-down control shows both of its arrows. The pictures
// stay in the build folder beside each program's other screenshot, named *_screenshot_1366x768.png.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ctfserver/CtfSettings.h"
#include "platform/win/SettingsRecord.h"
#include "support/ServerWindow.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ClosedPort.h"
#include "testsupport/CtfFindCall.h"
#include "testsupport/OrvaneTest.h"
#include "testsupport/SyntheticImage.h"
#include "testsupport/XvfbScreen.h"

namespace {

constexpr unsigned kRoot = 0xFFFFFF;

bool IsDark(unsigned p) {
    return (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) < 400;
}

// The dark run of row y that holds column x, as [left, right]; nullopt when (x, y) is not dark.
std::optional<std::pair<int, int>> DarkRun(const xvfb::Screen& s, int x, int y) {
    if (y < 0 || y >= s.height || !IsDark(s.Pixel(x, y))) return std::nullopt;
    int left = x, right = x;
    while (left > 0 && IsDark(s.Pixel(left - 1, y))) --left;
    while (right + 1 < s.width && IsDark(s.Pixel(right + 1, y))) ++right;
    return std::make_pair(left, right);
}

struct Arrow {
    int centre = 0, top = 0, bottom = 0, side = 0;
};

// A solid triangle with its point at (x, y), widening row by row away from it in direction step (+1: the
// point on top, an up arrow; -1: the point at the bottom, a down arrow) and centred on its point.
std::optional<Arrow> TriangleFrom(const xvfb::Screen& s, int x, int y, int step) {
    const auto point = DarkRun(s, x, y);
    if (!point || point->second - point->first > 2) return std::nullopt;
    const int centre2 = point->first + point->second;  // twice the centre
    int width = point->second - point->first + 1, row = y;
    for (int next = y + step;; next += step) {
        const auto run = DarkRun(s, x, next);
        if (!run || std::abs(run->first + run->second - centre2) > 2) break;
        const int w = run->second - run->first + 1;
        if (w < width || w > width + 4) break;
        width = w;
        row = next;
    }
    if (width < 7 || std::abs(row - y) < 2) return std::nullopt;
    return Arrow{centre2 / 2, std::min(y, row), std::max(y, row), width};
}

// An up-down control drawn whole: an up arrow with a down arrow of about its size right below it, centred on
// the same column. A control squeezed to a dash or a sliver shows no such pair.
std::string CheckUpDown(const xvfb::Screen& s) {
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            const auto up = TriangleFrom(s, x, y, 1);
            if (!up) continue;
            for (int below = up->bottom + 2; below < std::min(s.height, up->bottom + 3 * up->side); ++below) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const auto down = DarkRun(s, up->centre + dx, below);
                    if (!down) continue;
                    // The down arrow's wide top row: follow it to its point.
                    int point = below;
                    while (DarkRun(s, up->centre + dx, point + 1)) ++point;
                    const auto arrow = TriangleFrom(s, up->centre + dx, point, -1);
                    if (arrow && arrow->top == below && std::abs(arrow->side - up->side) <= 2) return {};
                }
            }
        }
    }
    return "no up-down control with both arrows";
}

// The dialog shows whole: it is there (dialog ground at the top-left corner, at least minWidth x minHeight)
// and the screen's bottom row and right column still show the white root window.
std::string CheckFitsTheScreen(const xvfb::Screen& s, int minWidth, int minHeight) {
    int right = 0, bottom = 0;
    while (right < s.width && s.Pixel(right, 0) != kRoot) ++right;
    while (bottom < s.height && s.Pixel(0, bottom) != kRoot) ++bottom;
    if (right < minWidth || bottom < minHeight)
        return "no dialog of at least " + std::to_string(minWidth) + " x " + std::to_string(minHeight) +
               " at the top left (" + std::to_string(right) + " x " + std::to_string(bottom) + ")";
    for (int x = 0; x < s.width; ++x) {
        if (s.Pixel(x, s.height - 1) != kRoot) return "the dialog runs past the screen's bottom edge";
    }
    for (int y = 0; y < s.height; ++y) {
        if (s.Pixel(s.width - 1, y) != kRoot) return "the dialog runs past the screen's right edge";
    }
    return {};
}

struct DialogCase {
    const char* what;
    const char* png;  // in the build folder
    int minWidth, minHeight;
    bool upDown;  // shows the Film No. up-down control
    // The command line that starts the program on folder (prepared for it); de is a port where no DE
    // server listens.
    std::vector<std::string> (*command)(const TemporaryFolder& folder, const ClosedPort& de);
};

void PrintTo(const DialogCase& c, std::ostream* out) {
    *out << c.what;
}

// The program's registry (that of this test program, see message_box_signal_guitest.cpp) holds no camera.
std::vector<std::string> KestrinGatanK2(const TemporaryFolder& folder, const ClosedPort&) {
    return KestrinCommand(folder.File(""));
}

// Without a DE server: every request fails, the dialog is the same.
std::vector<std::string> KestrinDE20(const TemporaryFolder& folder, const ClosedPort& de) {
    return KestrinDE20Command(folder.File(""), de.port(), de.port());
}

// With its settings file in place Orvane starts without a message box.
std::vector<std::string> Orvane(const TemporaryFolder& folder, const ClosedPort&) {
    const auto bin = PrepareOrvaneFolder(folder, EchoLibrary());
    win::SaveSettingsRecord(folder.File("ctffind.dat"), CtfSettings{});
    return {(bin / "Orvane").string(), "--home", folder.File(""), "--port", "0"};
}

class DialogOnASmallScreen : public testing::TestWithParam<DialogCase> {};

TEST_P(DialogOnASmallScreen, ShowsWhole) {
#ifndef T4_WITH_WINDOWS
    GTEST_SKIP() << "built without windows";
#endif
    const DialogCase& c = GetParam();
    TemporaryFolder folder;
    ClosedPort de;
    const std::vector<std::string> command = c.command(folder, de);
    xvfb::ScreenTest screen(1366, 768, folder.File(""));
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    const std::string png = std::string(T4_BINARY_DIR "/") + c.png;
    EXPECT_EQ(screen.ShowAndCheck(command, png,
                                  [&c](const xvfb::Screen& shot) -> std::string {
                                      if (auto e = CheckFitsTheScreen(shot, c.minWidth, c.minHeight);
                                          !e.empty())
                                          return e;
                                      return c.upDown ? CheckUpDown(shot) : "";
                                  }),
              "")
        << "screenshot: " << png << "\n"
        << screen.ProgramOutput();
    const int status = screen.StopProgram();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "did not end on SIGTERM";
}

// The least sizes: the dialog's units at two pixels each, drawn smaller only to fit 1366 x 768.
INSTANTIATE_TEST_SUITE_P(
    Programs, DialogOnASmallScreen,
    testing::Values(DialogCase{"KestrinGatanK2", "camserver/k2/kestrin_screenshot_1366x768.png", 700, 680,
                               true, KestrinGatanK2},
                    DialogCase{"KestrinDE20", "camserver/de20/kestrinde20_screenshot_1366x768.png", 600, 700,
                               true, KestrinDE20},
                    DialogCase{"Orvane", "ctfserver/orvane_screenshot_1366x768.png", 900, 700, false,
                               Orvane}),
    [](const testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.what); });

}  // namespace
