/*
 * Runs a private Xvfb X server with one program shown on it for window tests, and hands
 * whole-screen captures to a caller's check as pixels. The constructor starts Xvfb with -displayfd
 * aimed at a pipe passed as the child's descriptor three, then reads back the display number Xvfb
 * writes; display_ stays empty when that fails. ShowAndCheck starts the program with DISPLAY set,
 * then repeatedly shells out to xwd and convert for a PPM (parsed by ReadPpm) and a PNG copy,
 * restarting the program when it has ended. The destructor ends the program before Xvfb.
 */
#include "testsupport/XvfbScreen.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "testsupport/ChildProcess.h"

namespace xvfb {

namespace {

// The next header word of a PPM file, skipping "#" comments.
std::string PpmWord(std::ifstream& in) {
    std::string word;
    while (in >> word && word[0] == '#') std::getline(in, word);
    return word;
}

std::optional<Screen> ReadPpm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    Screen screen;
    const std::string magic = PpmWord(in);
    screen.width = std::atoi(PpmWord(in).c_str());
    screen.height = std::atoi(PpmWord(in).c_str());
    const int maxValue = std::atoi(PpmWord(in).c_str());
    // atoi of an empty or non-numeric word gives 0, which the size checks reject; only binary
    // 8-bit PPM is accepted, matching one byte per sample in rgb.
    if (magic != "P6" || maxValue != 255 || screen.width <= 0 || screen.height <= 0) return std::nullopt;
    // Consumes the single whitespace byte that separates the header from the pixels; without it
    // every pixel would be read one byte late.
    in.get();
    // For example, 320x240 gives 320 * 240 * 3 = 230400 bytes.
    screen.rgb.resize(static_cast<size_t>(screen.width) * screen.height * 3);
    in.read(reinterpret_cast<char*>(screen.rgb.data()), static_cast<std::streamsize>(screen.rgb.size()));
    // A file shorter than the header promises fails the read, so a truncated capture counts as
    // unreadable.
    if (!in) return std::nullopt;
    return screen;
}

// How long a program or Xvfb has after SIGTERM before SIGKILL.
constexpr std::chrono::seconds kPatience(20);

}  // namespace

ScreenTest::ScreenTest(int width, int height, std::filesystem::path work) : work_(std::move(work)) {
    int fds[2];
    // Without the pipe, Xvfb is not started and display_ stays empty, which ShowAndCheck reports.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    ChildOptions options;
    options.log = work_ / "xvfb.log";
    options.descriptorThree = fds[1];
    xvfb_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0",
                                 std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                                 "tcp", "-wr"},
        options);
    ::close(fds[1]);
    // The parent's write end is closed first, so the read sees end of file instead of blocking if
    // Xvfb ends without writing a number.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    // For example, Xvfb writing "7\n" gives ":7".
    if (!number.empty()) display_ = ":" + number;
}

ScreenTest::~ScreenTest() {
    // The program is ended before Xvfb, its display's server.
    program_.reset();
    if (xvfb_) xvfb_->terminateWithin(kPatience);
}

void ScreenTest::StartProgram(const std::vector<std::string>& command) {
    ChildOptions options;
    options.log = work_ / "program.log";
    options.setEnvironment = {"DISPLAY=" + display_};
    options.ending = ChildOptions::Ending::Kill;
    program_ = std::make_unique<ChildProcess>(command, options);
}

std::string ScreenTest::ShowAndCheck(const std::vector<std::string>& command,
                                     const std::filesystem::path& png,
                                     const std::function<std::string(const Screen&)>& check) {
    if (display_.empty()) return "Xvfb did not start";
    StartProgram(command);
    const std::string xwd = (work_ / "shot.xwd").string(), ppm = (work_ / "shot.ppm").string();
    // The && chain makes the status nonzero if any of the three steps fails; the PPM is read back
    // and the PNG is kept for the reader.
    const std::string shoot = "xwd -root -silent -display " + display_ + " > " + xwd + " && convert " + xwd +
                              " " + ppm + " && convert " + xwd + " " + png.string();
    std::string problem = "no screenshot taken";
    // Counts launches. A program that exits at once is started at 1, restarted to 2 and 3, and on
    // its third early end the log is returned.
    int starts = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::system(shoot.c_str()) == 0) {
            const auto screen = ReadPpm(ppm);
            problem = screen ? check(*screen) : "unreadable screenshot";
            // An empty problem means the check passed.
            if (problem.empty()) return problem;
        }
        if (!ProgramRunning()) {
            if (starts == 3) return "the program ended early, 3 times; its output:\n" + ProgramOutput();
            StartProgram(command);
            ++starts;
        }
        // About 240 tries fit in the minute.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return problem;
}

bool ScreenTest::ProgramRunning() {
    return program_ && program_->running();
}

int ScreenTest::StopProgram() {
    if (!program_) return -1;
    auto status = program_->terminateWithin(kPatience);
    // terminateWithin gives no status when it had to kill; a zero wait then collects the status of
    // the kill.
    if (!status) status = program_->waitForExit(std::chrono::milliseconds(0));  // the status of the kill
    program_.reset();
    // -1 when no program runs or no status could be had.
    return status.value_or(-1);
}

std::string ScreenTest::ProgramOutput() const {
    std::ifstream log(work_ / "program.log");
    return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
}

}  // namespace xvfb
