#include "testsupport/XvfbScreen.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

namespace xvfb {

namespace {

// Starts arguments with fd 3 as `three` (when not negative), standard output and error into log (when not
// empty) and the given display.
pid_t Spawn(const std::vector<std::string>& arguments, int three, const std::string& log,
            const std::string& display) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (three >= 0) ::dup2(three, 3);
    if (!log.empty()) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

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
    if (magic != "P6" || maxValue != 255 || screen.width <= 0 || screen.height <= 0) return std::nullopt;
    in.get();
    screen.rgb.resize(static_cast<size_t>(screen.width) * screen.height * 3);
    in.read(reinterpret_cast<char*>(screen.rgb.data()), static_cast<std::streamsize>(screen.rgb.size()));
    if (!in) return std::nullopt;
    return screen;
}

// The wait status once pid has ended; SIGKILL after patience.
int StopAndWait(pid_t pid, int signal, std::chrono::seconds patience) {
    int status = -1;
    ::kill(pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status;
}

}  // namespace

ScreenTest::ScreenTest(int width, int height, std::filesystem::path work) : work_(std::move(work)) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    xvfb_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0",
                   std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-wr"},
                  fds[1], (work_ / "xvfb.log").string(), "");
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

ScreenTest::~ScreenTest() {
    if (program_ > 0) StopAndWait(program_, SIGKILL, std::chrono::seconds(20));
    if (xvfb_ > 0) StopAndWait(xvfb_, SIGTERM, std::chrono::seconds(20));
}

pid_t ScreenTest::StartProgram(const std::vector<std::string>& command) const {
    return Spawn(command, -1, (work_ / "program.log").string(), display_);
}

std::string ScreenTest::ShowAndCheck(const std::vector<std::string>& command,
                                     const std::filesystem::path& png,
                                     const std::function<std::string(const Screen&)>& check) {
    if (display_.empty()) return "Xvfb did not start";
    program_ = StartProgram(command);
    const std::string xwd = (work_ / "shot.xwd").string(), ppm = (work_ / "shot.ppm").string();
    const std::string shoot = "xwd -root -silent -display " + display_ + " > " + xwd + " && convert " + xwd +
                              " " + ppm + " && convert " + xwd + " " + png.string();
    std::string problem = "no screenshot taken";
    int starts = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::system(shoot.c_str()) == 0) {
            const auto screen = ReadPpm(ppm);
            problem = screen ? check(*screen) : "unreadable screenshot";
            if (problem.empty()) return problem;
        }
        if (!ProgramRunning()) {
            if (starts == 3) return "the program ended early, 3 times; its output:\n" + ProgramOutput();
            program_ = StartProgram(command);
            ++starts;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return problem;
}

bool ScreenTest::ProgramRunning() {
    if (program_ <= 0) return false;
    if (::waitpid(program_, nullptr, WNOHANG) == 0) return true;
    program_ = -1;
    return false;
}

int ScreenTest::StopProgram() {
    if (program_ <= 0) return -1;
    const int status = StopAndWait(program_, SIGTERM, std::chrono::seconds(20));
    program_ = -1;
    return status;
}

std::string ScreenTest::ProgramOutput() const {
    std::ifstream log(work_ / "program.log");
    return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
}

}  // namespace xvfb
