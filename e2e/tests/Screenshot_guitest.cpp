// Runs Orvane windowed on a private Xvfb display, runs one file with the echo library from the command
// line and checks the screenshot: the Diff cell marked red and the spectrum thumbnail drawn. The picture
// stays in the build folder as ctfserver/orvane_screenshot.png.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "ctfserver/CtfSettings.h"
#include "ctfserver/tests/support/OrvaneTest.h"
#include "sim/ctffind3/tests/support/LibraryCall.h"

namespace {

struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> bytes;
    unsigned At(int x, int y) const {
        const unsigned char* p = &bytes[(static_cast<size_t>(y) * width + x) * 3];
        return p[0] << 16 | p[1] << 8 | p[2];
    }
};

// The screen of display as raw RGB, through xwd and ImageMagick; a PNG copy goes to png.
std::optional<Rgb> Shoot(const std::string& display, const std::string& folder, const std::string& png) {
    const std::string xwd = folder + "/shot.xwd", raw = folder + "/shot.rgb";
    const std::string command = "xwd -root -silent -display " + display + " > " + xwd + " && convert " + xwd +
                                " -depth 8 rgb:" + raw + " && convert " + xwd + " " + png;
    if (std::system(command.c_str()) != 0) return std::nullopt;
    auto size = RunCommand("identify -format '%w %h' " + xwd).output;
    Rgb shot;
    if (std::sscanf(size.c_str(), "%d %d", &shot.width, &shot.height) != 2) return std::nullopt;
    std::ifstream in(raw, std::ios::binary);
    shot.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (shot.bytes.size() != static_cast<size_t>(shot.width) * shot.height * 3) return std::nullopt;
    return shot;
}

// The echo library's spectrum 0, 1, 2, ... makes a thumbnail that brightens row by row from black to white:
// some column holds 128 grey pixels going up from near 0 to near 255.
bool HasThumbnail(const Rgb& s) {
    for (int x = 0; x < s.width; ++x) {
        for (int y = 0; y + 128 <= s.height; ++y) {
            if (s.At(x, y) > 0x040404) continue;
            bool rising = true;
            unsigned previous = 0;
            for (int i = 0; i < 128 && rising; ++i) {
                const unsigned p = s.At(x, y + i), v = p & 0xFF;
                rising = p == v * 0x010101 && v >= previous;
                previous = v;
            }
            if (rising && previous >= 250) return true;
        }
    }
    return false;
}

bool HasRedCell(const Rgb& s) {
    for (int y = 0; y < s.height; ++y) {
        int run = 0;
        for (int x = 0; x < s.width; ++x) {
            run = s.At(x, y) == 0xFF0000 ? run + 1 : 0;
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
    ASSERT_TRUE(SaveCtfSettings(folder.File("ctffind.dat"), CtfSettings{}));

    Child xvfb = SpawnWithOutput(
        {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp"});
    ASSERT_GT(xvfb.pid, 0);
    // Xvfb must not outlive the test on any way out: it would hold the test runner's output open.
    struct XvfbGuard {
        Child& child;
        ~XvfbGuard() {
            std::string rest;
            child.Terminate(&rest);
        }
    } xvfbGuard{xvfb};
    std::string xvfbLog;
    // The display number is the line of digits among what Xvfb prints.
    std::string number = xvfb.ReadUntil("", &xvfbLog);
    while (!number.empty() && number.find_first_not_of("0123456789") != std::string::npos) {
        number = xvfb.ReadUntil("", &xvfbLog);
    }
    ASSERT_FALSE(number.empty()) << xvfbLog;
    const std::string display = ":" + number;

    const std::string command = "exec env DISPLAY=" + display + " " + (bin / "Orvane").string() + " --home " +
                                folder.File("") + " --ui 'set 1009 128' --ui 'set 1001 " +
                                folder.File("shown.mrc") + "' --ui 'press GO' > " +
                                folder.File("orvane.log") + " 2>&1";
    auto startOrvane = [&command] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    pid_t orvane = startOrvane();
    struct OrvaneGuard {
        pid_t& pid;
        ~OrvaneGuard() {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
        }
    } orvaneGuard{orvane};
    const std::string png = T4_BINARY_DIR "/ctfserver/orvane_screenshot.png";
    std::string problem = "no screenshot taken";
    int starts = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto shot = Shoot(display, folder.File(""), png)) {
            problem = !HasRedCell(*shot) ? "no red Diff cell" : !HasThumbnail(*shot) ? "no thumbnail" : "";
            if (problem.empty()) break;
        }
        if (::waitpid(orvane, nullptr, WNOHANG) != 0) {
            // A display that has only just come up can refuse the first connection under load.
            std::ifstream log(folder.File("orvane.log"));
            const std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            ASSERT_LT(starts, 3) << "Orvane ended early, " << starts << " times; last output:\n" << output;
            orvane = startOrvane();
            ++starts;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(problem, "") << "screenshot: " << png;
    ::kill(orvane, SIGTERM);
    int status = -1;
    const auto exitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(orvane, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > exitDeadline) {
            ::kill(orvane, SIGKILL);
            ::waitpid(orvane, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    orvane = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "Orvane did not end on SIGTERM";
    EXPECT_EQ(std::filesystem::file_size(folder.File("ctffind.dat")), 56u);
}

}  // namespace
