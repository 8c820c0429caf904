// A FIFO in place of talmera4's --ui-script neither hangs its start nor keeps SIGTERM from ending it: the
// script is refused at once with its reason.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testsupport/ChildProcess.h"

namespace {

const std::string kTalmera4 = T4_BINARY_DIR "/talmera4/app/talmera4";
// A bound that catches a program that never ends (waiting for a writer on the FIFO), never a slow one.
constexpr std::chrono::minutes kLongestEnd(2);

struct Home {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("t4_ui_script_fifo_" + std::to_string(::getpid()));
    Home() { std::filesystem::create_directories(path); }
    ~Home() { std::filesystem::remove_all(path); }
};

TEST(Talmera4UiScript, AFifoIsRefusedAtOnceAndASignalAtStartEndsTheProgram) {
    Home home;
    const auto fifo = home.path / "script";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::string> arguments = {kTalmera4,          "--headless",  "--home",
                                                home.path.string(), "--ui-script", fifo.string()};
    {
        ChildProcess program(arguments, ChildOptions::JoinedOutput());
        const int status = program.waitForExit(kLongestEnd).value_or(-1);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << program.output();
        EXPECT_NE(program.output().find("Not a regular file: " + fifo.string()), std::string::npos)
            << program.output();
    }
    ChildProcess signalled(arguments, ChildOptions::JoinedOutput());
    EXPECT_EQ(::kill(signalled.pid(), SIGTERM), 0);
    EXPECT_TRUE(signalled.waitForExit(kLongestEnd).has_value()) << signalled.output();
}

}  // namespace
