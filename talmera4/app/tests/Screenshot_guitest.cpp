// Runs talmera4 on a private Xvfb display, takes a screenshot and checks that the image window,
// the spectrum window and the log pane are drawn. The picture stays in the build folder as
// talmera4/app/talmera4_screenshot.png.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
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

std::string Check(const xvfb::Screen& s) {
    auto corner = FindImageWindow(s);
    if (!corner) return "no image window";
    auto [x0, y0] = *corner;
    if (auto e = CheckPicture(s, x0, y0, 248, 256); !e.empty()) return "image window: " + e;
    if (auto e = CheckPicture(s, x0 + 532, y0, 254, 256); !e.empty()) return "spectrum window: " + e;
    size_t listPixels = 0, longestRedRun = 0;
    for (int y = y0 + 512; y < s.height; ++y) {
        size_t run = 0;
        for (int x = 0; x < s.width; ++x) {
            unsigned p = s.Pixel(x, y);
            listPixels += p == kListBackground || p == kEvenRow;
            run = p == kRed ? run + 1 : 0;
            longestRedRun = std::max(longestRedRun, run);
        }
    }
    if (listPixels < 50000) return "log list background missing";
    if (longestRedRun < 300) return "selected Error row missing";
    return {};
}

TEST(Talmera4Window, ShowsItsPanesAndPictureWindows) {
#ifndef T4_WITH_WINDOWS
    GTEST_SKIP() << "built without windows";
#endif
    auto home = std::filesystem::temp_directory_path() / ("t4_gui_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    {
        xvfb::ScreenTest screen(1600, 1000, home);
        ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
        const auto png =
            std::filesystem::path(T4_BINARY_DIR) / "talmera4" / "app" / "talmera4_screenshot.png";
        EXPECT_EQ(screen.ShowAndCheck({T4_BINARY_DIR "/talmera4/app/talmera4", "--home", home.string()}, png,
                                      Check),
                  "")
            << "screenshot: " << png;
        EXPECT_TRUE(screen.ProgramRunning()) << "talmera4 is still running";
        // SIGTERM closes the window as its close box does.
        const int status = screen.StopProgram();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen.ProgramOutput();
    }
    std::filesystem::remove_all(home);
}

}  // namespace
