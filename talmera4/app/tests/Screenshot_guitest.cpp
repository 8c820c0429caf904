// Runs talmera4 on a private Xvfb display, takes a screenshot and checks that the image window,
// the spectrum window and the log pane are drawn. The picture stays in the build folder as
// talmera4/app/talmera4_screenshot.png.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::filesystem::path kOutputFolder = std::filesystem::path(T4_BINARY_DIR) / "talmera4" / "app";

pid_t Spawn(std::vector<std::string> arguments, int displayFd, const std::string& display) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (displayFd >= 0) ::dup2(displayFd, 3);
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// Stops its child on every way out of the test: a child left running would keep the test's output open
// and hold the test runner until its time-out.
struct ChildGuard {
    pid_t pid = -1;
    ~ChildGuard() { Stop(pid); }
};

struct Screen {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    unsigned Pixel(int x, int y) const {
        const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return p[0] << 16 | p[1] << 8 | p[2];
    }
};

// The next header word of a PPM file, skipping "#" comments.
std::string PpmWord(std::ifstream& in) {
    std::string word;
    while (in >> word && word[0] == '#') std::getline(in, word);
    return word;
}

std::optional<Screen> ReadPpm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    Screen screen;
    std::string magic = PpmWord(in);
    screen.width = std::atoi(PpmWord(in).c_str());
    screen.height = std::atoi(PpmWord(in).c_str());
    int maxValue = std::atoi(PpmWord(in).c_str());
    if (magic != "P6" || maxValue != 255 || screen.width <= 0 || screen.height <= 0) return std::nullopt;
    in.get();
    screen.rgb.resize(static_cast<size_t>(screen.width) * screen.height * 3);
    in.read(reinterpret_cast<char*>(screen.rgb.data()), static_cast<std::streamsize>(screen.rgb.size()));
    if (!in) return std::nullopt;
    return screen;
}

constexpr unsigned kBlack = 0x000000, kRed = 0xFF0000, kListBackground = 0xECFFEC;

// The top-left corner of the first run of 512 black pixels on a white root window: the image
// window's first screen row.
std::optional<std::pair<int, int>> FindImageWindow(const Screen& s) {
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
std::string CheckPicture(const Screen& s, int x0, int y0, int redX, int redY) {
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

std::string Check(const Screen& s) {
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
            listPixels += p == kListBackground;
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

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ChildGuard xvfb{Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-wr"},
                          fds[1], "")};
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    std::string display = ":" + number;

    auto startApp = [&] {
        return Spawn({std::string(T4_BINARY_DIR) + "/talmera4/app/talmera4", "--home", home.string()}, -1, display);
    };
    ChildGuard app{startApp()};
    auto xwd = home / "shot.xwd", ppm = home / "shot.ppm", png = kOutputFolder / "talmera4_screenshot.png";
    std::string problem = "no screenshot taken";
    int starts = 1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string shoot = "xwd -root -silent -display " + display + " > " + xwd.string() + " && convert " +
                            xwd.string() + " " + ppm.string() + " && convert " + xwd.string() + " " +
                            png.string();
        if (std::system(shoot.c_str()) == 0) {
            auto screen = ReadPpm(ppm);
            problem = screen ? Check(*screen) : "unreadable screenshot";
            if (problem.empty()) break;
        }
        if (::waitpid(app.pid, nullptr, WNOHANG) != 0) {
            // A display that has only just come up can refuse the first connection under load.
            ASSERT_LT(starts, 3) << "talmera4 ended early, " << starts << " times";
            app.pid = startApp();
            ++starts;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(problem, "") << "screenshot: " << png;
    EXPECT_EQ(::waitpid(app.pid, nullptr, WNOHANG), 0) << "talmera4 is still running";
    std::filesystem::remove_all(home);
}

}  // namespace
