// Runs talmera4 on a private Xvfb display, shows the EM camera's properties, takes a screenshot and checks
// that the ribbon with its tabs, the image window, the spectrum window, the panes around them and the status
// bar are drawn, and that GTK reported nothing critical. The picture stays in the build folder as
// talmera4/app/talmera4_screenshot.png.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "testsupport/XvfbScreen.h"

namespace {

constexpr unsigned kBlack = 0x000000, kRed = 0xFF0000, kListBackground = 0xECFFEC;
constexpr unsigned kEvenRow = 0xECF6AC;  // every other row of a log list, as RGB

// The top-left corner of the first run of 512 black pixels on a white root window: the image
// window's first screen row.
std::optional<std::pair<int, int>> FindImageWindow(const xvfb::Screen& s) {
    for (int y = 0; y < s.height; ++y) {
        int run = 0;
        for (int x = 0; x < s.width; ++x) {
            run = s.Pixel(x, y) == kBlack ? run + 1 : 0;
            if (run == 512) return std::make_pair(x - 511, y);
        }
    }
    return std::nullopt;
}

// Black 512 x 512 except the pixels of a red overlay, with a red pixel at (redX, redY).
std::string CheckPicture(const xvfb::Screen& s, int x0, int y0, int redX, int redY) {
    if (x0 + 512 > s.width || y0 + 512 > s.height) return "picture outside the screen";
    for (int y = y0; y < y0 + 512; ++y) {
        for (int x = x0; x < x0 + 512; ++x) {
            unsigned p = s.Pixel(x, y);
            if (p != kBlack && p != kRed) return "unexpected colour in picture at " + std::to_string(x);
        }
    }
    if (s.Pixel(x0 + redX, y0 + redY) != kRed) return "red centre mark missing";
    return {};
}

bool IsText(unsigned p) {
    return (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) < 400;
}

// Columns x0..x1 of row y that hold text; more than half of them means the row is no text but dark ground.
int TextPixels(const xvfb::Screen& s, int y, int x0, int x1) {
    int count = 0;
    for (int x = std::max(0, x0); x < std::min(x1, s.width); ++x) count += IsText(s.Pixel(x, y));
    return 2 * count > x1 - x0 ? 0 : count;
}

// The window sits in the top left corner, its ribbon first: the tab row is the top rows of the colour of
// its corner, as wide as the window, holding one label per page: "File" and the three categories.
std::string CheckRibbon(const xvfb::Screen& s, int* right) {
    const unsigned ground = s.Pixel(0, 0);
    if ((ground & 0xFF) <= (ground >> 16)) return "the ribbon's tab row is not blue";
    int rows = 0;
    while (rows < s.height && s.Pixel(0, rows) == ground && s.Pixel(2, rows) == ground) ++rows;
    *right = 0;
    while (*right < s.width && s.Pixel(*right, 0) == ground) ++*right;
    if (rows < 15 || rows > 40 || *right < 1000) return "no ribbon tab row at the top";
    int labels = 0, gap = 1000;
    for (int x = 0; x < *right; ++x) {
        bool text = false;
        for (int y = 0; y < rows && !text; ++y) text = IsText(s.Pixel(x, y));
        if (text && gap > 10) ++labels;
        gap = text ? 0 : gap + 1;
    }
    if (labels != 4) return "the ribbon shows " + std::to_string(labels) + " tab labels, not 4";
    return {};
}

// The captions of the "Procedure" pane left of the pictures and of the "Function Property" pane right of
// them, in the rows just above the pictures; each pane at least as wide as its least width.
std::string CheckSidePanes(const xvfb::Screen& s, int x0, int y0, int right) {
    const int spectrumRight = x0 + 532 + 512;
    if (x0 < 200) return "no room for the Procedure pane left of the pictures";
    if (right - spectrumRight < 280) return "no room for the Function Property pane right of the pictures";
    int left = 0, rightCaption = 0;
    for (int y = y0 - 25; y < y0; ++y) {
        left += TextPixels(s, y, 0, x0 - 20);
        rightCaption += TextPixels(s, y, spectrumRight + 20, right);
    }
    if (left < 30) return "no caption on the left pane";
    if (rightCaption < 30) return "no caption on the right pane";
    return {};
}

// Below the log pane, a status bar row with text at its left end ("Pane 1") and at its right end ("Pane 2").
std::string CheckStatusBar(const xvfb::Screen& s, int listBottom, int right) {
    for (int y = listBottom; y < std::min(s.height, listBottom + 80); ++y) {
        if (TextPixels(s, y, 0, 100) > 5 && TextPixels(s, y, right - 200, right) > 5) return {};
    }
    return "no status bar with panes at both ends";
}

std::string Check(const xvfb::Screen& s) {
    int right = 0;
    if (auto e = CheckRibbon(s, &right); !e.empty()) return e;
    auto corner = FindImageWindow(s);
    if (!corner) return "no image window";
    auto [x0, y0] = *corner;
    if (auto e = CheckPicture(s, x0, y0, 248, 256); !e.empty()) return "image window: " + e;
    if (auto e = CheckPicture(s, x0 + 532, y0, 254, 256); !e.empty()) return "spectrum window: " + e;
    if (auto e = CheckSidePanes(s, x0, y0, right); !e.empty()) return e;
    size_t listPixels = 0, longestRedRun = 0;
    int listBottom = 0;
    for (int y = y0 + 512; y < s.height; ++y) {
        size_t run = 0;
        for (int x = 0; x < s.width; ++x) {
            unsigned p = s.Pixel(x, y);
            if (p == kListBackground || p == kEvenRow) {
                ++listPixels;
                listBottom = y;
            }
            run = p == kRed ? run + 1 : 0;
            longestRedRun = std::max(longestRedRun, run);
        }
    }
    if (listPixels < 50000) return "log list background missing";
    if (longestRedRun < 300) return "selected Error row missing";
    return CheckStatusBar(s, listBottom, right);
}

// On a laptop's screen the whole window shows: the ribbon at the top and the status bar with both of its
// panes above the screen's bottom edge.
std::string CheckFitsTheScreen(const xvfb::Screen& s) {
    int right = 0;
    if (auto e = CheckRibbon(s, &right); !e.empty()) return e;
    if (FindImageWindow(s) == std::nullopt) return "no image window";
    return CheckStatusBar(s, s.height - 80, right);
}

struct ScreenCase {
    const char* what;
    int width, height;
    const char* png;  // in the build folder's talmera4/app
    std::string (*check)(const xvfb::Screen&);
};

void PrintTo(const ScreenCase& c, std::ostream* out) {
    *out << c.what;
}

class Talmera4Window : public testing::TestWithParam<ScreenCase> {};

TEST_P(Talmera4Window, ShowsWhatItMustOnTheScreen) {
#ifndef T4_WITH_WINDOWS
    GTEST_SKIP() << "built without windows";
#endif
    const ScreenCase& c = GetParam();
    auto home = std::filesystem::temp_directory_path() / ("t4_gui_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    {
        xvfb::ScreenTest screen(c.width, c.height, home);
        ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
        const auto png = std::filesystem::path(T4_BINARY_DIR) / "talmera4" / "app" / c.png;
        EXPECT_EQ(screen.ShowAndCheck({T4_BINARY_DIR "/talmera4/app/talmera4", "--home", home.string(),
                                       "--ui", "select 101 \"EM Camera\""},
                                      png, c.check),
                  "")
            << "screenshot: " << png;
        EXPECT_TRUE(screen.ProgramRunning()) << "talmera4 is still running";
        // SIGTERM closes the window as its close box does.
        const int status = screen.StopProgram();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen.ProgramOutput();
        EXPECT_EQ(screen.ProgramOutput().find("Gtk-CRITICAL"), std::string::npos) << screen.ProgramOutput();
    }
    std::filesystem::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Talmera4Window,
    testing::Values(ScreenCase{"PanesAndPictureWindows", 1920, 1080, "talmera4_screenshot.png", Check},
                    ScreenCase{"WholeOnASmallScreen", 1366, 768, "talmera4_screenshot_1366x768.png",
                               CheckFitsTheScreen}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.what); });

}  // namespace
