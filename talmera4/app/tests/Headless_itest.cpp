#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct Run {
    int status;
    std::string output;
};

Run RunTalmera4(const std::string& arguments) {
    std::string command = std::string(T4_BINARY_DIR) + "/talmera4/app/talmera4 " + arguments + " 2>&1";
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

TEST(Talmera4Headless, StartsLogsToStandardOutputAndExitsCleanly) {
    auto home = std::filesystem::temp_directory_path() / ("t4_headless_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    auto run = RunTalmera4("--headless --home " + home.string());
    std::filesystem::remove_all(home);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_NE(run.output.find("Result: Welcome!\nSettingChange: Welcome!\nError: Welcome!\n"),
              std::string::npos)
        << run.output;
}

TEST(Talmera4Headless, UnknownOptionIsRefusedWithUsage) {
    auto run = RunTalmera4("--headless --bogus");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 2);
    EXPECT_NE(run.output.find("usage: talmera4"), std::string::npos);
}

}  // namespace
