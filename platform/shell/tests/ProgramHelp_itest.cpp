// --help on every program and tool of the system: the usage on standard output and success.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// A status of -1 means popen failed and the command never ran.
struct Run {
    int status = -1;
    std::string out;
};

// Standard error is dropped: the usage must come on standard output.
Run RunProgram(const std::string& command) {
    Run run;
    // The command runs through the shell, so the redirect drops standard error and pclose returns
    // a wait status.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), got);
    run.status = ::pclose(pipe);
    return run;
}

// An empty expected first line means the usage starts with a blank line; every usage must be
// longer than 100 bytes.
TEST(ProgramHelp, EveryProgramAndToolPrintsItsUsageAndSucceeds) {
    const struct {
        const char* program;
        const char* firstLine;
    } cases[] = {
        {"talmera4/app/talmera4", "usage: talmera4 [options]"},
        {"ctfserver/Orvane", "usage: Orvane [options]"},
        {"tools/mrcconvert", ""},
        {"tools/gainextract", ""},
        {"plugin/regsvr/marlccd-regsvr", "usage: marlccd-regsvr [/u] [/i[:CMDLINE]] MODULE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        // T4_BINARY_DIR and "/" join as adjacent string literals, so the macro must expand to a
        // literal.
        const auto run = RunProgram(T4_BINARY_DIR "/" + std::string(c.program) + " --help");
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.firstLine) << run.out;
        EXPECT_GT(run.out.size(), 100u) << run.out;
    }
}

// A tool started without arguments prints the same usage as --help but exits with status 1.
TEST(ProgramHelp, ToolsPrintTheUsageOfACallWithoutArguments) {
    for (const char* tool : {"tools/mrcconvert", "tools/gainextract"}) {
        SCOPED_TRACE(tool);
        const auto help = RunProgram(T4_BINARY_DIR "/" + std::string(tool) + " --help");
        const auto bare = RunProgram(T4_BINARY_DIR "/" + std::string(tool));
        EXPECT_EQ(help.out, bare.out);
        EXPECT_EQ(WEXITSTATUS(bare.status), 1);
    }
}

}  // namespace
