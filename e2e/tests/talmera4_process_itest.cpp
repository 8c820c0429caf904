// talmera4 as a person runs it headless, against temsim and camsim on free ports, in a fresh folder: the
// first and the second start, a collection driven by --ui actions, and closes while work runs, also with the
// TEM server stopped.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/PatientLimits.h"
#include "talmera4/core/ModuleIds.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

const std::string kBin = T4_BINARY_DIR;

// A bound for an end on SIGTERM that catches a program that never ends, never a slow one.
constexpr std::chrono::minutes kLongestEnd(5);
// The same for a line of the program's output: an image or a state a loaded machine reaches late.
constexpr std::chrono::minutes kLongestStep(4);

// temsim and camsim on free ports, and talmera4 runs against them in the test's folder, with long reply
// limits (PatientTalmera4).
class Talmera4Process : public testing::Test {
protected:
    explicit Talmera4Process(std::vector<std::string> temOptions = {}) : tem_(TemArguments(temOptions)) {
        command_ = ReadPort(tem_, "command");
        query_ = ReadPort(tem_, "query");
        const uint16_t state = ReadPort(tem_, "state");
        if (state != 0) {
            camera_.emplace(std::vector<std::string>{kBin + "/sim/camsim/camsim", "--em-port", "0",
                                                     "--tv-port", "0", "--tem",
                                                     "127.0.0.1:" + std::to_string(state)});
            em_ = ReadPort(*camera_, "em");
            tv_ = ReadPort(*camera_, "tv");
        }
    }
    static std::vector<std::string> TemArguments(std::vector<std::string> options) {
        std::vector<std::string> arguments = {
            kBin + "/sim/temserver/temsim", "--port", "0", "--query-port", "0", "--state-port", "0"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }
    void SetUp() override { ASSERT_TRUE(command_ && query_ && em_ && tv_) << tem_.output(); }
    // Runs talmera4 headless with the actions to its end.
    std::pair<int, std::string> Run(const std::vector<std::string>& actions) {
        const ProgramRun run = RunProgram(Arguments(actions));
        return {run.status, run.output};
    }
    std::vector<std::string> Arguments(const std::vector<std::string>& actions) const {
        std::vector<std::string> arguments = {"--headless",
                                              "--home",
                                              home_.Path().string(),
                                              "--tem-ports",
                                              std::to_string(command_) + "," + std::to_string(query_),
                                              "--camera-ports",
                                              std::to_string(em_) + "," + std::to_string(tv_)};
        for (const std::string& action : actions) {
            arguments.push_back("--ui");
            arguments.push_back(action);
        }
        return PatientTalmera4(arguments);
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
    ChildProcess tem_;
    std::optional<ChildProcess> camera_;
    uint16_t command_ = 0, query_ = 0, em_ = 0, tv_ = 0;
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
    const std::regex noProcedures(
        R"(Error: Failed to load procedure file: [^\n]+Procedure\.ini \(No such file or directory\)\n)");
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
    ChildProcess program(Arguments({"press 32775"}), ChildOptions::JoinedOutput());
    ASSERT_TRUE(program.readUntil("Result: Turn on TVCamera.\n", kLongestStep)) << program.output();
    const int status = program.terminateWithin(kLongestEnd).value_or(-1);
    EXPECT_TRUE(Exited0(status)) << program.output();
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

// Sends SIGTERM and returns the exit status (-1 when the program is still running after kLongestEnd). The
// program's reply limits are scaled far beyond kLongestEnd, so one that waits out a request fails here.
int TerminateAndAwaitEnd(ChildProcess& program) {
    return program.terminateWithin(kLongestEnd).value_or(-1);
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
        tem_.stop();
        ChildProcess program(Arguments({c.action}), ChildOptions::JoinedOutput());
        const bool waiting = WaitUntil([this] { return RequestWaitsOn(command_); });
        const int status = TerminateAndAwaitEnd(program);
        tem_.resume();
        ASSERT_TRUE(waiting) << program.output();
        EXPECT_TRUE(Exited0(status)) << program.output();
        EXPECT_TRUE(AllSettingsWritten());
    }
}

// SIGTERM at each point of a Gain&Dark calibration: the calibration ends before its next exposure and
// unblanks the beam before the requests are cut, so no mark of a blanked beam is left for the next start.
TEST_F(Talmera4Process, SigtermDuringGainAndDarkLeavesTheBeamUnblanked) {
    for (const char* point : {"Result: Dark Image", "Result: # 0:", "Result: # 0\n"}) {
        SCOPED_TRACE(point);
        ChildProcess program(Arguments({"set \"EM Camera/Exp(ms)\" 300", "set \"Flat Field/N Dark\" 2",
                                        "set \"Flat Field/N Bright\" 3", "press Gain&Dark/Acquire"}),
                             ChildOptions::JoinedOutput());
        ASSERT_TRUE(program.readUntil(point, kLongestStep)) << program.output();
        const int status = TerminateAndAwaitEnd(program);
        EXPECT_TRUE(Exited0(status)) << program.output();
        const std::string output = program.output();
        EXPECT_NE(output.find("Result: Calibration is stopped; the references are not changed.\n"),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("Error: TEM"), std::string::npos) << output;
        EXPECT_EQ(output.find("Error: EM Camera"), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(home_.Path() / "setting" / "BeamBlanked.txt"));
        EXPECT_FALSE(std::filesystem::exists(home_.Path() / "FlatField" / "GainRef.mrc"));
    }
}

TEST_F(Talmera4Process, SigtermDuringATiltSeriesEndsItAtItsNextStepAndTheProgramPromptly) {
    std::filesystem::create_directories(home_.Path() / "setting");
    std::ofstream(home_.Path() / "setting" / "Procedure.ini")
        << "[START] \"Tilt\"\r\nS 0010 1 1\r\nF 0010 1 1\r\nE 0010 1 1\r\n[END]\r\n\r\n";
    ChildProcess program(Arguments({"select 103 0", "press 32772"}), ChildOptions::JoinedOutput());  // Go
    // The first image is taken; the series waits 10 s after each later tilt, 17 tilts in all.
    ASSERT_TRUE(program.readUntil("Result: #0 TiltAngle=", kLongestStep)) << program.output();
    const int status = TerminateAndAwaitEnd(program);
    EXPECT_TRUE(Exited0(status)) << program.output();
    EXPECT_NE(program.output().find("Result: Tilt Series is stopped at image 1/17\n"), std::string::npos)
        << program.output();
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
    ChildProcess program(Arguments(actions), ChildOptions::JoinedOutput());
    ASSERT_TRUE(program.readUntil("Result: Acquire (1024 * 1024)\n", kLongestStep)) << program.output();
    const int status = TerminateAndAwaitEnd(program);
    EXPECT_TRUE(Exited0(status)) << program.output();
    EXPECT_LT(Count(program.output(), std::regex("Result: Acquire \\(1024 \\* 1024\\)\n")), kImages)
        << program.output();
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
    // The acquisition ended before the program: measured, or cut by the close, which says so in one line and
    // blames no server.
    EXPECT_NE(output.find("Result: Acquire (1024 * 1024)\n"), std::string::npos) << output;
    EXPECT_TRUE(output.find("Result: Mean,Min,Max: ") != std::string::npos ||
                output.find("Result: Talmera4 closes: the instrument requests of ") != std::string::npos)
        << output;
    EXPECT_EQ(output.find("Error: EM Camera return an SOCKET error."), std::string::npos) << output;
    EXPECT_TRUE(AllSettingsWritten());
}

}  // namespace
