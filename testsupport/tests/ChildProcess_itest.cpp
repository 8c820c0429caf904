// The way tests start programs, with the shell's own programs: input held open, output on the pipe, in a log
// file or drained, the environment, descriptor 3, programs found in PATH, and the ends (SIGTERM with a bound,
// SIGKILL, stop and continue).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

#include "testsupport/ChildProcess.h"
#include "testsupport/SyntheticImage.h"
#include "testsupport/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// A bound that catches a wait that never ends, never a slow machine.
constexpr auto kBound = std::chrono::minutes(1);

// The script goes to the shell as one argument.
std::vector<std::string> Shell(const std::string& script) {
    return {"/bin/sh", "-c", script};
}

// The one-letter state of the process in /proc ("T" when stopped).
char StateOf(pid_t pid) {
    // The stat line reads "pid (name) state ..."; the name may hold spaces or ')', so the last ')'
    // is searched for. For "123 (sleep) S 1", ')' is at 10 and the state 'S' at 12; '?' when the
    // line cannot be read.
    const std::string stat = RunCommand("cat /proc/" + std::to_string(pid) + "/stat").output;
    const auto end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
}

TEST(ChildProcess, InputHeldOpenTakesLinesUntilItIsClosed) {
    ChildProcess cat({"/bin/cat"}, ChildOptions::Server());
    ASSERT_TRUE(cat.started());
    ASSERT_TRUE(cat.send("first"));
    EXPECT_EQ(cat.readLine(kBound), "first");
    ASSERT_TRUE(cat.send("second"));
    EXPECT_EQ(cat.readLine(kBound), "second");
    EXPECT_TRUE(cat.running());
    // End of input makes cat exit with status 0.
    cat.closeInput();
    EXPECT_EQ(cat.wait(), 0);
    EXPECT_EQ(cat.output(), "first\nsecond\n");
}

TEST(ChildProcess, ReadsLinesAndTextAndPassesOverLinesToAPrefix) {
    ChildProcess program(Shell("echo one; echo 'port 7'; echo two; echo 'done 3' >&2"),
                         ChildOptions::JoinedOutput());
    // The "one" line is passed over.
    EXPECT_EQ(program.readLineStartingWith("port "), "port 7");
    EXPECT_TRUE(program.readUntil("done 3\n"));
    // Fails because the text never comes before the program ends.
    EXPECT_FALSE(program.readUntil("never printed"));
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(program.output(), "one\nport 7\ntwo\ndone 3\n");
}

TEST(ChildProcess, ALogFileTakesStandardOutputAndError) {
    TemporaryFolder folder;
    ChildProcess program(Shell("echo out; echo err >&2; echo out"),
                         ChildOptions::Logged(folder.File("x.log")));
    ASSERT_TRUE(program.waitForExit(kBound));
    EXPECT_EQ(program.logPath(), folder.File("x.log"));
    EXPECT_EQ(program.logText(), "out\nerr\nout\n");
    EXPECT_EQ(program.logCount("out\n"), 2u);
    // All output went to the log, so no line reaches the pipe.
    EXPECT_FALSE(program.readLine(1ms));
}

// More output than a pipe holds: the program never blocks on it, and every line is seen.
TEST(ChildProcess, DrainedOutputSeesEveryLineOfAChattyProgram) {
    std::atomic<int> lines{0};
    // About 190 KB in all, roughly ten bytes a line.
    ChildProcess program(Shell("i=0; while [ $i -lt 20000 ]; do echo line $i; i=$((i+1)); done"));
    program.drainOutput([&lines](const std::string& line) {
        if (line.rfind("line ", 0) == 0) ++lines;
    });
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(lines.load(), 20000);
}

TEST(ChildProcess, UnsetVariablesAreNotInTheProgramsEnvironment) {
    ::setenv("CHILD_PROCESS_TEST", "set", 1);
    ChildOptions options;
    options.unsetEnvironment = {"CHILD_PROCESS_TEST"};
    // Both are started while the variable is still set, so only the option differs; ${VAR-none}
    // prints "none" only when the variable is unset.
    ChildProcess without(Shell("echo ${CHILD_PROCESS_TEST-none}"), options);
    ChildProcess with(Shell("echo ${CHILD_PROCESS_TEST-none}"));
    ::unsetenv("CHILD_PROCESS_TEST");
    EXPECT_EQ(without.readLine(kBound), "none");
    EXPECT_EQ(with.readLine(kBound), "set");
}

TEST(ChildProcess, SetVariablesTakeThePlaceOfTheTestsOwn) {
    ::setenv("CHILD_PROCESS_TEST", "set", 1);
    ChildOptions options;
    options.setEnvironment = {"CHILD_PROCESS_TEST=given", "CHILD_PROCESS_NEW=new"};
    options.errorsToo = true;
    // sort gives a fixed order for the comparison.
    ChildProcess program(Shell("env | grep '^CHILD_PROCESS_' | sort"), options);
    ::unsetenv("CHILD_PROCESS_TEST");
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(program.output(), "CHILD_PROCESS_NEW=new\nCHILD_PROCESS_TEST=given\n");
}

TEST(ChildProcess, ADescriptorGoesToTheProgramAsItsDescriptorThree) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ChildOptions options;
    options.descriptorThree = fds[1];
    ChildProcess program(Shell("echo seven >&3"), options);
    ::close(fds[1]);
    EXPECT_EQ(program.wait(), 0);
    // The parent's write end was closed above, so this reading loop ends once the program has
    // ended.
    std::string text;
    char c;
    while (::read(fds[0], &c, 1) == 1) text += c;
    ::close(fds[0]);
    EXPECT_EQ(text, "seven\n");
}

TEST(ChildProcess, AProgramNamedWithoutASlashIsFoundInPath) {
    // No slash in "sh", so the program is looked up in PATH.
    const ProgramRun run = RunProgram({"sh", "-c", "echo found"});
    EXPECT_EQ(DescribeStatus(run.status), "exit 0");
    EXPECT_EQ(run.output, "found\n");
}

TEST(ChildProcess, AProgramThatIgnoresSigtermIsKilledAtTheBound) {
    ChildProcess program(Shell("trap '' TERM; echo ready; while :; do sleep 1; done"));
    ASSERT_EQ(program.readLine(kBound), "ready");
    // No status means SIGTERM was ignored and the program was killed at the bound.
    EXPECT_FALSE(program.terminateWithin(500ms));
    EXPECT_FALSE(program.running());
}

TEST(ChildProcess, SigtermEndsAProgramWithinTheBound) {
    // exec makes sleep receive SIGTERM itself, so the status is that signal.
    ChildProcess program(Shell("echo ready; exec sleep 600"));
    ASSERT_EQ(program.readLine(kBound), "ready");
    const auto status = program.terminateWithin(kBound);
    ASSERT_TRUE(status);
    EXPECT_EQ(DescribeStatus(*status), "signal " + std::to_string(SIGTERM));
}

TEST(ChildProcess, AStoppedProgramRunsOnOnceContinuedAndAKilledOneEnds) {
    ChildProcess program(Shell("echo ready; exec sleep 600"));
    ASSERT_EQ(program.readLine(kBound), "ready");
    ASSERT_TRUE(program.stop());
    EXPECT_EQ(StateOf(program.pid()), 'T');
    program.resume();
    // Resuming takes effect asynchronously, so the state is polled.
    EXPECT_TRUE(WaitUntil([&] { return StateOf(program.pid()) != 'T'; }, kBound));
    program.kill();
    EXPECT_FALSE(program.running());
    // The kill's status is collected after it ends.
    EXPECT_EQ(DescribeStatus(program.waitForExit(kBound).value_or(-1)), "signal " + std::to_string(SIGKILL));
}

TEST(ChildProcess, RunsAProgramOrACommandLineToItsEnd) {
    const ProgramRun run = RunProgram(Shell("echo out; echo err >&2; exit 3"));
    EXPECT_EQ(DescribeStatus(run.status), "exit 3");
    EXPECT_EQ(run.output, "out\nerr\n");
    const ProgramRun command = RunCommand("echo a | tr a b");
    EXPECT_EQ(DescribeStatus(command.status), "exit 0");
    EXPECT_EQ(command.output, "b\n");
    // A path that does not exist gives a process that never started.
    EXPECT_EQ(ChildProcess({"/nonexistent/program"}).started(), false);
}

}  // namespace
