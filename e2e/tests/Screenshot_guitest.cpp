// Runs Orvane windowed on a private Xvfb display, runs one file with the echo library from the command
// line and checks the screenshot: the Diff cell marked red and the spectrum thumbnail drawn. The picture
// stays in the build folder as ctfserver/orvane_screenshot.png.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "ctfserver/CtfSettings.h"
#include "platform/win/SettingsRecord.h"
#include "testsupport/CtfFindCall.h"
#include "testsupport/OrvaneTest.h"
#include "testsupport/XvfbScreen.h"

namespace {

// The echo library's spectrum 0, 1, 2, ... makes a thumbnail that brightens row by row from black to white:
// some column holds 128 grey pixels going up from near 0 to near 255.
bool HasThumbnail(const xvfb::Screen& s) {
    for (int x = 0; x < s.width; ++x) {
        for (int y = 0; y + 128 <= s.height; ++y) {
            if (s.Pixel(x, y) > 0x040404) continue;
            bool rising = true;
            unsigned previous = 0;
            for (int i = 0; i < 128 && rising; ++i) {
                const unsigned p = s.Pixel(x, y + i), v = p & 0xFF;
                rising = p == v * 0x010101 && v >= previous;
                previous = v;
            }
            if (rising && previous >= 250) return true;
        }
    }
    return false;
}

bool HasRedCell(const xvfb::Screen& s) {
    for (int y = 0; y < s.height; ++y) {
        int run = 0;
        for (int x = 0; x < s.width; ++x) {
            run = s.Pixel(x, y) == 0xFF0000 ? run + 1 : 0;
            if (run >= 40) return true;
        }
    }
    return false;
}

TEST(OrvaneWindow, ShowsTheRowWithItsMarkAndTheThumbnail) {
#ifndef T4_WITH_WINDOWS
    GTEST_SKIP() << "built without windows";
#endif
    TemporaryFolder folder;
    auto bin = PrepareOrvaneFolder(folder, EchoLibrary());
    ASSERT_TRUE(WriteMrc(folder.File("shown.mrc"), 64, 64, 2, std::vector<float>(64 * 64, 1.0f), 1.0f));
    // With its settings file in place Orvane starts without a message box.
    ASSERT_TRUE(win::SaveSettingsRecord(folder.File("ctffind.dat"), CtfSettings{}));

    xvfb::ScreenTest screen(1280, 900, folder.File(""));
    ASSERT_FALSE(screen.Display().empty()) << "Xvfb did not start";
    const std::string png = T4_BINARY_DIR "/ctfserver/orvane_screenshot.png";
    const std::vector<std::string> command = {(bin / "Orvane").string(),
                                              "--home",
                                              folder.File(""),
                                              "--ui",
                                              "set 1009 128",
                                              "--ui",
                                              "set 1001 " + folder.File("shown.mrc"),
                                              "--ui",
                                              "press GO"};
    EXPECT_EQ(screen.ShowAndCheck(command, png,
                                  [](const xvfb::Screen& shot) -> std::string {
                                      if (!HasRedCell(shot)) return "no red Diff cell";
                                      return HasThumbnail(shot) ? "" : "no thumbnail";
                                  }),
              "")
        << "screenshot: " << png;
    const int status = screen.StopProgram();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "Orvane did not end on SIGTERM";
    EXPECT_EQ(std::filesystem::file_size(folder.File("ctffind.dat")), 56u);
}

}  // namespace
