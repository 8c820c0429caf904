// --help on every program and tool of the system: the usage on standard output and success.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

namespace {

// Standard error is left out: the usage must come on standard output.
ProgramRun RunBuilt(const std::string& program, const std::vector<std::string>& arguments) {
    // The built program's path comes first, then the arguments in order.
    std::vector<std::string> command = {BuiltProgram(program)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command, ChildOptions());
}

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
        const auto run = RunBuilt(c.program, {"--help"});
        // WEXITSTATUS means something only after a normal exit; ASSERT ends the whole test, so
        // later programs go unchecked once one is killed.
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        // When the output has no newline, find gives npos and the whole output is compared.
        EXPECT_EQ(run.output.substr(0, run.output.find('\n')), c.firstLine) << run.output;
        // The usage must go on past its first line: "usage: Orvane [options]" alone is only 23
        // bytes.
        EXPECT_GT(run.output.size(), 100u) << run.output;
    }
}

TEST(ProgramHelp, ToolsPrintTheUsageOfACallWithoutArguments) {
    for (const char* tool : {"tools/mrcconvert", "tools/gainextract"}) {
        SCOPED_TRACE(tool);
        const auto help = RunBuilt(tool, {"--help"});
        // The bare call must print the same usage yet fail with status 1, where --help succeeds.
        const auto bare = RunBuilt(tool, {});
        EXPECT_EQ(help.output, bare.output);
        EXPECT_EQ(WEXITSTATUS(bare.status), 1);
    }
}

}  // namespace
