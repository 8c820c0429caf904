// Every program with windows, run headless from a script: an action that fails, or one the program cannot
// do, ends it with exit status 1 after its close; a server whose port is taken says so and ends with exit
// status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/Socket.h"
#include "talmera4/core/ModuleIds.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ClosedPort.h"
#include "testsupport/PrivateComEnvironment.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

// Evaluated once when the test program loads, before any test runs; the two tests that start
// programs with their actions stop at once when it is false.
const bool kPrivateCom = UsePrivateComEnvironment("headlessfailures");

struct Ended {
    // Stays -1 only for a default-made value; RunToEnd fills both fields whenever it returns one.
    int code = -1;
    std::string output;
};

// The program's output to its end and its exit code; nothing when it has not ended within the test's bound.
std::optional<Ended> RunToEnd(const std::vector<std::string>& arguments) {
    ChildProcess program(arguments);
    // The exit code and output are read only after the end is seen within kWaitBound; a hang
    // returns nothing, so the caller's assertion reports it instead of the test blocking.
    if (!program.waitForExit(kWaitBound)) return std::nullopt;
    return Ended{program.wait(), program.output()};
}

// Each program on ports of its own where nothing answers, in a fresh folder.
class HeadlessFailures : public testing::Test {
protected:
    std::vector<std::string> Command(const std::string& program) const {
        // The DE20 server's DE command and image ports reuse these two closed ports, so its DE
        // connection finds nothing answering, just as talmera4's microscope connection does.
        const std::string tem = std::to_string(tem_.port()), query = std::to_string(query_.port());
        const struct {
            const char* name;
            const char* path;
            std::vector<std::string> options;
        } programs[] = {
            {"talmera4",
             "talmera4/app/talmera4",
             {"--tem-ports", tem + "," + query, "--camera-ports",
              std::to_string(em_.port()) + "," + std::to_string(tv_.port())}},
            {"KestrinGatanK2", "camserver/k2/KestrinGatanK2", {"--em-port", "0", "--tv-port", "0"}},
            {"KestrinDE20",
             "camserver/de20/KestrinDE20",
             {"--em-port", "0", "--tv-port", "0", "--de-command-port", tem, "--de-image-port", query}},
            {"Orvane", "ctfserver/Orvane", {"--port", "0"}},
        };
        for (const auto& p : programs) {
            if (program != p.name) continue;
            // The common options come first and each program's own options after them; the
            // taken-port test finds an option and rewrites the value that follows it.
            std::vector<std::string> command = {BuiltProgram(p.path), "--headless", "--home",
                                                home_.Path().string()};
            command.insert(command.end(), p.options.begin(), p.options.end());
            return command;
        }
        // An unknown name is a non-fatal failure, and the empty command makes the case fail later
        // instead of starting anything.
        ADD_FAILURE() << "no program " << program;
        return {};
    }

    TemporaryHome home_;
    // A new fixture is made for each test, so every test gets fresh ports and its own home folder.
    ClosedPort tem_, query_, em_, tv_;
};

// Each action becomes its own "--ui" pair, in order: {"press X", "close"} appends "--ui", "press
// X", "--ui", "close".
std::vector<std::string> With(std::vector<std::string> command, const std::vector<std::string>& actions) {
    for (const std::string& action : actions) {
        command.push_back("--ui");
        command.push_back(action);
    }
    return command;
}

TEST_F(HeadlessFailures, AFailedActionEndsTheProgramWithStatus1AfterItsLine) {
    ASSERT_TRUE(kPrivateCom);
    const struct {
        const char* program;
        const char* action;
        const char* line;
    } cases[] = {
        {"talmera4", "press NoSuchCommand", "Action failed: "},
        {"KestrinGatanK2", "press NoSuchButton", "Action failed: "},
        {"KestrinDE20", "press NoSuchButton", "Action failed: "},
        {"Orvane", "press NoSuchButton", "Action failed: "},
        // The servers have no states to wait for and no pictures to click.
        {"KestrinGatanK2", "wait idle", "Action failed: "},
        {"KestrinDE20", "click 1001 1 1", "Action failed: "},
        {"Orvane", "wait idle", "Action failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + ": " + c.action);
        // "close" follows the failing action, so status 1 must survive the close that runs after
        // the failure.
        const auto ended = RunToEnd(With(Command(c.program), {c.action, "close"}));
        ASSERT_TRUE(ended) << "still running a minute after its failed action";
        EXPECT_EQ(ended->code, 1) << ended->output;
        EXPECT_NE(ended->output.find(c.line), std::string::npos) << ended->output;
    }
    // The operator program's close ran: every module's settings are written.
    for (const ModuleInfo& module : kModules) {
        std::string name = module.settingsFile;
        // The name is appended straight to the home path with no separator added, after
        // backslashes become forward slashes.
        std::replace(name.begin(), name.end(), '\\', '/');
        EXPECT_TRUE(std::filesystem::exists(home_.Path().string() + name)) << name;
    }
}

TEST_F(HeadlessFailures, AServerWhosePortIsTakenSaysSoAndEndsWithStatus1) {
    ASSERT_TRUE(kPrivateCom);
    // Held for the whole test, so its port stays taken while each server tries it.
    const platform::TcpListener taken = platform::TcpListener::listen("0.0.0.0", 0);
    ASSERT_TRUE(taken.valid());
    const std::string port = std::to_string(taken.port());
    const struct {
        const char* program;
        const char* option;  // the option whose value becomes the taken port
        std::vector<std::string> actions;
        std::string line;
    } cases[] = {
        {"KestrinGatanK2", "--em-port", {}, "Cannot listen on port " + port},
        {"KestrinDE20", "--tv-port", {}, "Cannot listen on port " + port},
        {"Orvane", "--port", {"press \"Start server\""}, "Failed to listen on port " + port},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        std::vector<std::string> command = Command(c.program);
        // Stops at size - 1 so that i + 1 is always a valid index; for KestrinDE20 the "0" after
        // "--tv-port" becomes the taken port.
        for (size_t i = 0; i + 1 < command.size(); ++i) {
            if (command[i] == c.option) command[i + 1] = port;
        }
        // Orvane's case gives the press that starts its server, and the others give no actions at
        // all; with no close action in any case, the program must end on its own failure.
        const auto ended = RunToEnd(With(command, c.actions));
        ASSERT_TRUE(ended) << "still running a minute after it failed to listen";
        EXPECT_EQ(ended->code, 1) << ended->output;
        EXPECT_NE(ended->output.find(c.line), std::string::npos) << ended->output;
    }
}

TEST_F(HeadlessFailures, TheServersUsageListsOnlyTheActionsTheyCanDo) {
    for (const char* program : {"KestrinGatanK2", "KestrinDE20", "Orvane"}) {
        SCOPED_TRACE(program);
        // Only the program path and "--help" are passed, so no home, ports or private environment
        // are needed here.
        const auto ended = RunToEnd({Command(program).front(), "--help"});
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->code, 0);
        EXPECT_NE(ended->output.find("--ui ACTION"), std::string::npos) << ended->output;
        // Each server's usage must leave out the waiting and clicking actions, while talmera4's
        // below must list waiting.
        EXPECT_EQ(ended->output.find("wait STATE"), std::string::npos) << ended->output;
        EXPECT_EQ(ended->output.find("click TARGET"), std::string::npos) << ended->output;
    }
    const auto talmera4 = RunToEnd({Command("talmera4").front(), "--help"});
    ASSERT_TRUE(talmera4);
    EXPECT_NE(talmera4->output.find("wait STATE"), std::string::npos) << talmera4->output;
}

}  // namespace
