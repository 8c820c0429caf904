// talmera4 as a person runs it headless, against temsim and camsim on free ports, in a fresh folder: the
// first and the second start, a collection driven by --ui actions, and closes while work runs, also with the
// TEM server stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "talmera4/core/ModuleIds.h"
#include "talmera4/core/tests/support/SampleModule.h"

namespace {

const std::string kBin = T4_BINARY_DIR;

// A program started with its standard output and error on a pipe; ended with SIGTERM when still running.
class Child {
public:
    explicit Child(std::vector<std::string> arguments) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            std::vector<char*> argv;
            for (auto& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGTERM);
            Wait();
        }
        if (out_ >= 0) ::close(out_);
    }
    // Reads until the output holds text; false when the program ended or a minute passed first.
    bool ReadUntil(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end || !ReadSome(1000)) return false;
        }
        return true;
    }
    // The whole number after "text " on its line of the output.
    std::optional<int> NumberAfter(const std::string& text) {
        const std::string key = text + " ";
        if (!ReadUntil(key)) return std::nullopt;
        const size_t at = output_.find(key) + key.size();
        while (output_.find('\n', at) == std::string::npos) {
            if (!ReadSome(1000)) return std::nullopt;
        }
        const std::string digits = output_.substr(at, output_.find('\n', at) - at);
        int value = 0;
        const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (failure != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return value;
    }
    // Reads to the end and returns the exit status.
    int Wait() {
        while (ReadSome(-1)) {
        }
        if (status_ < 0) ::waitpid(pid_, &status_, 0);
        return status_;
    }
    void Terminate() { ::kill(pid_, SIGTERM); }
    void Signal(int signal) { ::kill(pid_, signal); }
    const std::string& Output() const { return output_; }

private:
    bool ReadSome(int timeoutMs) {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return timeoutMs >= 0 && status_ < 0;
        char buffer[4096];
        const ssize_t got = ::read(out_, buffer, sizeof buffer);
        if (got <= 0) return false;
        output_.append(buffer, static_cast<size_t>(got));
        return true;
    }
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string output_;
};

// temsim and camsim on free ports, and talmera4 runs against them in the test's folder.
class Talmera4Process : public testing::Test {
protected:
    explicit Talmera4Process(std::vector<std::string> temOptions = {}) : tem_(TemArguments(temOptions)) {
        command_ = tem_.NumberAfter("command port");
        query_ = tem_.NumberAfter("query port");
        const auto state = tem_.NumberAfter("state port");
        if (state) {
            camera_.emplace(std::vector<std::string>{kBin + "/sim/camsim/camsim", "--em-port", "0",
                                                     "--tv-port", "0", "--tem",
                                                     "127.0.0.1:" + std::to_string(*state)});
            em_ = camera_->NumberAfter("em port");
            tv_ = camera_->NumberAfter("tv port");
        }
    }
    static std::vector<std::string> TemArguments(std::vector<std::string> options) {
        std::vector<std::string> arguments = {
            kBin + "/sim/temserver/temsim", "--port", "0", "--query-port", "0", "--state-port", "0"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }
    void SetUp() override { ASSERT_TRUE(command_ && query_ && em_ && tv_) << tem_.Output(); }
    // Runs talmera4 headless with the actions to its end.
    std::pair<int, std::string> Run(const std::vector<std::string>& actions) {
        Child program(Arguments(actions));
        const int status = program.Wait();
        return {status, program.Output()};
    }
    std::vector<std::string> Arguments(const std::vector<std::string>& actions) const {
        std::vector<std::string> arguments = {kBin + "/talmera4/app/talmera4",
                                              "--headless",
                                              "--home",
                                              home_.Path().string(),
                                              "--tem-ports",
                                              std::to_string(*command_) + "," + std::to_string(*query_),
                                              "--camera-ports",
                                              std::to_string(*em_) + "," + std::to_string(*tv_)};
        for (const std::string& action : actions) {
            arguments.push_back("--ui");
            arguments.push_back(action);
        }
        return arguments;
    }
    bool AllSettingsWritten() const {
        for (const ModuleInfo& module : kModules) {
            std::string name = module.settingsFile;
            std::replace(name.begin(), name.end(), '\\', '/');
            if (!std::filesystem::exists(home_.Path().string() + name)) return false;
        }
        return true;
    }

    TemporaryHome home_;
    Child tem_;
    std::optional<Child> camera_;
    std::optional<int> command_, query_, em_, tv_;
};

size_t Count(const std::string& text, const std::regex& line) {
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()));
}

bool Exited0(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(Talmera4Process, FirstStartWarnsOfEveryModuleCloseWritesTheFilesAndTheSecondStartLoadsThem) {
    const auto [status, output] = Run({"close"});
    EXPECT_TRUE(Exited0(status)) << output;
    const std::regex notFound(
        R"(Error:  " [^"]+ " setting file " [^"]+ " isn't found\. The default setting is used\.\n)");
    EXPECT_EQ(Count(output, notFound), size_t{kModuleCount}) << output;
    for (const ModuleInfo& module : kModules) {
        EXPECT_NE(output.find(std::string("Error:  \" ") + module.name + " \" setting file"),
                  std::string::npos)
            << module.name;
    }
    const std::regex noProcedures(R"(Error: Failed to load procedure file: [^\n]+Procedure\.ini\n)");
    EXPECT_EQ(Count(output, noProcedures), 1u) << output;
    EXPECT_TRUE(AllSettingsWritten());

    const auto [again, second] = Run({"close"});
    EXPECT_TRUE(Exited0(again)) << second;
    EXPECT_EQ(Count(second, notFound), 0u) << second;
    EXPECT_EQ(Count(second, std::regex(R"(SettingChange:  " [^"]+ " is loaded from [^\n]+\n)")),
              size_t{kModuleCount})
        << second;
    // No settings warning; only the flat-field references, which nothing has made yet, and the procedure
    // file, which an empty procedure list never writes, are missing.
    EXPECT_EQ(Count(second, std::regex("Error: (?!Failed to load procedure file: )[^\n]*setting")), 0u)
        << second;
}

TEST_F(Talmera4Process, TheRibbonTurnsOnTheTvCalibratesAcquiresAndSaves) {
    const std::string folder = (home_.Path() / "images").string();
    std::filesystem::create_directories(folder);
    const auto [status, output] =
        Run({"press 32775", "wait idle", "press TVCamera/Preview", "set \"Flat Field/N Dark\" 1",
             "set \"Flat Field/N Bright\" 1", "press Gain&Dark/Acquire", "wait idle", "press 32776",
             "wait idle", "set \"Save Image/Folder\" " + folder, "set \"Save Image/Enable\" 0", "press 32777",
             "wait idle", "close"});
    EXPECT_TRUE(Exited0(status)) << output;
    EXPECT_EQ(output.find("Action failed"), std::string::npos) << output;
    for (const char* line : {"Result: Turn on TVCamera.\n", "Result: Turn off TVCamera.\n",
                             "Result: Start to calibrate Dark and Gain.\n", "Result: Acquire (1024 * 1024)\n",
                             "Result: Save image to "}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
    }
    EXPECT_EQ(Count(output, std::regex("\nError: ")), size_t{kModuleCount} + 2)
        << output;  // Welcome, the settings not found, the procedure file not found
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST_F(Talmera4Process, SigtermWhileTheLiveViewRunsEndsTheProgramAndWritesTheSettings) {
    Child program(Arguments({"press 32775"}));
    ASSERT_TRUE(program.ReadUntil("Result: Turn on TVCamera.\n")) << program.Output();
    program.Terminate();
    const int status = program.Wait();
    EXPECT_TRUE(Exited0(status)) << program.Output();
    EXPECT_TRUE(AllSettingsWritten());
}

// True when this machine holds a connection to the loopback port that is established on the client's side:
// a request that waits for a server, also for a stopped one, whose kernel still takes the connection.
bool RequestWaitsOn(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    char remote[16];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state;
        fields >> slot >> local >> peer >> state;
        if (peer == remote && state == "01") return true;
    }
    return false;
}

// Sends SIGTERM and returns the exit status, which must come within 10 s.
int TerminateWithin10Seconds(Child& program) {
    const auto signalled = std::chrono::steady_clock::now();
    program.Terminate();
    const int status = program.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(10));
    return status;
}

TEST_F(Talmera4Process, SigtermEndsTheProgramPromptlyWhileARequestWaitsOnAStoppedTemServer) {
    const struct {
        const char* name;
        const char* action;
    } cases[] = {
        {"a ribbon command on the user-interface thread", "press 32800"},  // Blank
        {"a module's worker", "press 32784"},                              // Backlash
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home_.Path() / "setting");
        tem_.Signal(SIGSTOP);
        Child program(Arguments({c.action}));
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!RequestWaitsOn(*command_) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const bool waiting = RequestWaitsOn(*command_);
        const int status = TerminateWithin10Seconds(program);
        tem_.Signal(SIGCONT);
        ASSERT_TRUE(waiting) << program.Output();
        EXPECT_TRUE(Exited0(status)) << program.Output();
        EXPECT_TRUE(AllSettingsWritten());
    }
}

TEST_F(Talmera4Process, SigtermDuringATiltSeriesEndsItAtItsNextStepAndTheProgramPromptly) {
    std::filesystem::create_directories(home_.Path() / "setting");
    std::ofstream(home_.Path() / "setting" / "Procedure.ini")
        << "[START] \"Tilt\"\r\nS 0010 1 1\r\nF 0010 1 1\r\nE 0010 1 1\r\n[END]\r\n\r\n";
    Child program(Arguments({"select 103 0", "press 32772"}));  // Go
    // The first image is taken; the series waits 10 s after each later tilt, 17 tilts in all.
    ASSERT_TRUE(program.ReadUntil("Result: #0 TiltAngle=")) << program.Output();
    const int status = TerminateWithin10Seconds(program);
    EXPECT_TRUE(Exited0(status)) << program.Output();
    EXPECT_NE(program.Output().find("Result: Tilt Series is stopped at image 1/17\n"), std::string::npos)
        << program.Output();
    EXPECT_TRUE(AllSettingsWritten());
}

TEST_F(Talmera4Process, SigtermLeavesTheScriptedActionsNotYetDoneUndone) {
    constexpr size_t kImages = 20;
    std::vector<std::string> actions;
    for (size_t i = 0; i < kImages; ++i) {
        actions.push_back("press 32776");  // Acquire
        actions.push_back("wait idle");
    }
    actions.push_back("close");
    Child program(Arguments(actions));
    ASSERT_TRUE(program.ReadUntil("Result: Acquire (1024 * 1024)\n")) << program.Output();
    const int status = TerminateWithin10Seconds(program);
    EXPECT_TRUE(Exited0(status)) << program.Output();
    EXPECT_LT(Count(program.Output(), std::regex("Result: Acquire \\(1024 \\* 1024\\)\n")), kImages)
        << program.Output();
    EXPECT_TRUE(AllSettingsWritten());
}

// Every TEM reply comes late, so a backlash run outlasts the close that follows it.
class Talmera4SlowTem : public Talmera4Process {
protected:
    Talmera4SlowTem() : Talmera4Process({"--delay-ms", "50"}) {}
};

TEST_F(Talmera4SlowTem, CloseWhileAcquireAndABacklashRunWaitsForBoth) {
    const auto [status, output] = Run({"press 32776", "press 32784", "close"});
    EXPECT_TRUE(Exited0(status)) << output;
    EXPECT_EQ(output.find("Action failed"), std::string::npos) << output;
    // The acquisition ended before the program: measured, or cut by the close with its line.
    EXPECT_NE(output.find("Result: Acquire (1024 * 1024)\n"), std::string::npos) << output;
    EXPECT_TRUE(output.find("Result: Mean,Min,Max: ") != std::string::npos ||
                output.find("Error: EM Camera return an SOCKET error.") != std::string::npos)
        << output;
    EXPECT_TRUE(AllSettingsWritten());
}

}  // namespace
