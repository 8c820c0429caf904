#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const std::string kTalmera4 = T4_BINARY_DIR "/talmera4/app/talmera4";

struct Run {
    int status;
    std::string output;
};

Run RunTalmera4(const std::string& arguments) {
    std::string command = kTalmera4;
    command += " " + arguments + " 2>&1";
    Run run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), got);
    run.status = ::pclose(pipe);
    return run;
}

// A folder of its own for one test's settings.
struct Home {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("t4_headless_" + std::to_string(::getpid()));
    Home() { std::filesystem::create_directories(path); }
    ~Home() { std::filesystem::remove_all(path); }
};

TEST(Talmera4Headless, StartsLogsToStandardOutputAndExitsCleanlyOnClose) {
    Home home;
    auto run = RunTalmera4("--headless --home " + home.path.string() + " --ui close");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_NE(run.output.find("Result: Welcome!\nSettingChange: Welcome!\nError: Welcome!\n"),
              std::string::npos)
        << run.output;
}

TEST(Talmera4Headless, StaysUpUntilSigtermAndThenExitsCleanly) {
    Home home;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::execl(kTalmera4.c_str(), "talmera4", "--headless", "--home", home.path.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    const std::string welcome = "Error: Welcome!\n";
    std::string output;
    char c;
    while (output.find(welcome) == std::string::npos && ::read(fds[0], &c, 1) == 1) output += c;
    EXPECT_EQ(::kill(pid, SIGTERM), 0);
    while (::read(fds[0], &c, 1) == 1) output += c;
    ::close(fds[0]);
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_NE(output.find("Result: Welcome!\nSettingChange: Welcome!\n" + welcome), std::string::npos)
        << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}

TEST(Talmera4Headless, UnknownOptionIsRefusedWithUsage) {
    auto run = RunTalmera4("--headless --bogus");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 2);
    EXPECT_NE(run.output.find("usage: talmera4"), std::string::npos);
}

TEST(Talmera4Headless, HelpPrintsTheUsageAndSucceeds) {
    auto run = RunTalmera4("--help");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.output.rfind("usage: talmera4 [options]\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("  --ui ACTION "), std::string::npos) << run.output;
}

}  // namespace
