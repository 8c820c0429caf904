/*
 * Runs the built talmera4 headless as a child process and checks how it ends. A run with --ui
 * close exits 0 after the three log panes' welcome rows reach standard output. A run left alone
 * stays up until SIGTERM and then exits 0. An unknown option exits 2 with the usage, and --help
 * prints the usage and exits 0.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

namespace {

const std::string kTalmera4 = T4_BINARY_DIR "/talmera4/app/talmera4";
// A bound for an end on SIGTERM that catches a program that never ends, never a slow one.
constexpr std::chrono::minutes kLongestEnd(5);

// talmera4 run to its end with the arguments, its standard error on the pipe too.
ProgramRun RunTalmera4(std::vector<std::string> arguments) {
    // The binary's path goes first, as the program name, so the arguments line up as they would on
    // a command line.
    arguments.insert(arguments.begin(), kTalmera4);
    return RunProgram(arguments);
}

// A folder of its own for one test's settings.
struct Home {
    // The process id in the name keeps test processes that run at once apart, while the tests of
    // one process make and remove the same folder in turn.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("t4_headless_" + std::to_string(::getpid()));
    Home() { std::filesystem::create_directories(path); }
    ~Home() { std::filesystem::remove_all(path); }
};

TEST(Talmera4Headless, StartsLogsToStandardOutputAndExitsCleanlyOnClose) {
    Home home;
    auto run = RunTalmera4({"--headless", "--home", home.path.string(), "--ui", "close"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_NE(run.output.find("Result: Welcome!\nSettingChange: Welcome!\nError: Welcome!\n"),
              std::string::npos)
        << run.output;
}

TEST(Talmera4Headless, StaysUpUntilSigtermAndThenExitsCleanly) {
    Home home;
    ChildProcess program({kTalmera4, "--headless", "--home", home.path.string()},
                         ChildOptions::JoinedOutput());
    const std::string welcome = "Error: Welcome!\n";
    // Waiting for the last of the three welcome rows means the program is up and logging before
    // the signal is sent.
    program.readUntil(welcome);
    EXPECT_EQ(::kill(program.pid(), SIGTERM), 0);
    // A program still running at the bound gives -1, which is not a normal exit, so the check
    // below fails.
    const int status = program.waitForExit(kLongestEnd).value_or(-1);
    const std::string& output = program.output();
    EXPECT_NE(output.find("Result: Welcome!\nSettingChange: Welcome!\n" + welcome), std::string::npos)
        << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}

TEST(Talmera4Headless, UnknownOptionIsRefusedWithUsage) {
    auto run = RunTalmera4({"--headless", "--bogus"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 2);
    EXPECT_NE(run.output.find("usage: talmera4"), std::string::npos);
}

TEST(Talmera4Headless, HelpPrintsTheUsageAndSucceeds) {
    auto run = RunTalmera4({"--help"});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    // rfind from position 0 matches only at the start: the output must begin with the usage line.
    EXPECT_EQ(run.output.rfind("usage: talmera4 [options]\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("  --ui ACTION "), std::string::npos) << run.output;
}

}  // namespace
