// SIGTERM while talmera4 loads a procedure file of a million steps ends it cleanly: the load is linear, so
// the close the signal asks for runs as soon as it is done.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/ChildProcess.h"

namespace {

const std::string kTalmera4 = T4_BINARY_DIR "/talmera4/app/talmera4";
// A bound that catches a program that never ends (a quadratic load of this file takes hours), never a slow
// one.
constexpr std::chrono::minutes kLongestEnd(5);

struct Home {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("t4_procedure_signal_" + std::to_string(::getpid()));
    Home() { std::filesystem::create_directories(path / "setting"); }
    ~Home() { std::filesystem::remove_all(path); }
};

TEST(Talmera4ProcedureLoad, SigtermWhileAMillionStepsLoadEndsTheProgramCleanly) {
    Home home;
    {
        std::ofstream file(home.path / "setting" / "Procedure.ini", std::ios::binary);
        file << "[START] \"Large\"\r\n";
        for (int i = 0; i < 1000000; ++i) file << "S 1001 0 1 5\r\n";
        file << "[END]\r\n";
    }
    ChildProcess program({kTalmera4, "--headless", "--home", home.path.string()},
                         ChildOptions::JoinedOutput());
    // The last module's settings come just before the procedures.
    ASSERT_TRUE(program.readUntil("\" Continuous Shot \" setting file")) << program.output();
    EXPECT_EQ(::kill(program.pid(), SIGTERM), 0);
    const int status = program.waitForExit(kLongestEnd).value_or(-1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program.output();
    // The procedures that were loaded are not written back: nothing in them changed.
    EXPECT_FALSE(std::filesystem::exists(home.path / "setting" / "Procedure.ini.bak"));
}

}  // namespace
