/*
 * Tests shell::ProgramShell, which first parses a program's command line (--headless, --ui,
 * --ui-script, --port, --home, --help) into Given. Run then drives the program's hooks on a
 * ui::Dispatcher: create, start, the queued UI actions on a UiActionTarget, and finally close.
 * Headless, Run stays up until Closed is called and returns 0, or 1 after Fail or a failed action;
 * windowed, it hands the loop to a WindowRunner and returns that runner's result. SIGINT and
 * SIGTERM go to the program's close on the UI thread, but only once the start has run.
 */
#include "platform/shell/ProgramShell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Dispatcher.h"
#include "testsupport/WaitUntil.h"

namespace {

// Parses arguments as a program's command line (the program's name first).
std::optional<int> ParseArguments(shell::ProgramShell& program, std::vector<std::string> arguments) {
    // The program's name goes first as argv[0]. The char pointers point into the strings of the
    // local vector, which live until Parse returns.
    arguments.insert(arguments.begin(), "prog");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    return program.Parse(static_cast<int>(argv.size()), argv.data());
}

// With an empty portHelp the shell refuses --port (status 2 in the bad-arguments test); with text
// given, --port is accepted.
shell::ProgramInfo Info(std::string portHelp = "") {
    return {"prog", "A program.\n", "SHELL_TEST_HOME", std::move(portHelp)};
}

// Records the actions it is given; close runs the program's close.
class RecordingTarget : public ui::UiActionTarget {
public:
    explicit RecordingTarget(std::function<void()> close) : close_(std::move(close)) {}
    // Every press is recorded. "signal" runs pressed, and "missing" fails with the reason that Run
    // prints as "Action failed: ...".
    bool Press(const std::string& target, std::string* error) override {
        done.push_back("press " + target);
        if (target == "signal") pressed();
        if (target == "missing") *error = "no control missing";
        return target != "missing";
    }
    bool Set(const std::string& target, const std::string& value, std::string*) override {
        done.push_back("set " + target + " " + value);
        return true;
    }
    bool Select(const std::string& target, const std::string& entry, std::string*) override {
        done.push_back("select " + target + " " + entry);
        return true;
    }
    // Records the close and then runs the given callback, which some tests set to program.Closed
    // so that a headless Run can end.
    void Close() override {
        done.push_back("close");
        close_();
    }
    std::vector<std::string> done;  // on the user-interface thread only
    std::function<void()> pressed;  // what "press signal" does

private:
    std::function<void()> close_;
};

// A window runner that stands for a toolkit: its loop runs the dispatcher until End.
class LoopWindows : public shell::WindowRunner {
public:
    // Mirrors a toolkit: create runs before the loop, start is posted so it runs first inside it,
    // and the loop lasts until End stops the dispatcher. Returning 7 lets the tests see that Run
    // passes on the runner's result.
    int Run(const std::string& program, ui::Dispatcher& dispatcher,
            const shell::ProgramHooks& hooks) override {
        name = program;
        hooks.create();
        dispatcher.Post(hooks.start);
        dispatcher.Run();
        return 7;
    }
    // dispatcher_ must be set before the loop runs; each test assigns it right after making the
    // runner.
    void End() override { dispatcher_->Stop(); }
    ui::Dispatcher* dispatcher_ = nullptr;
    std::string name;
};

TEST(ProgramShell, UiActionsAndScriptsKeepTheirOrder) {
    auto script = std::filesystem::temp_directory_path() / ("ui_script_" + std::to_string(::getpid()));
    // The script has a comment, a blank line and a CRLF line end, which must give the value "2"
    // rather than "2\r".
    std::ofstream(script) << "# a comment\n\nset 1005 2\r\npress GO\n";
    shell::ProgramShell program(Info("the port"));
    auto exit = ParseArguments(program, {"--headless", "--ui", "set 1001 a.mrc", "--ui-script",
                                         script.string(), "--ui", "close", "--port", "0"});
    // The script is deleted right after Parse, so its lines must already have been read during
    // Parse.
    std::filesystem::remove(script);
    ASSERT_EQ(exit, std::nullopt);
    const auto& given = program.Given();
    EXPECT_TRUE(given.headless);
    EXPECT_EQ(given.port, 0);
    // Inline --ui actions and script lines keep their command-line order: the first --ui, the two
    // script lines, then the last --ui.
    ASSERT_EQ(given.actions.size(), 4u);
    EXPECT_EQ(given.actions[0].value, "a.mrc");
    EXPECT_EQ(given.actions[1].value, "2");
    EXPECT_EQ(given.actions[2].target, "GO");
    EXPECT_EQ(given.actions[3].verb, ui::UiAction::Verb::Close);
}

TEST(ProgramShell, BadActionsScriptsAndPortsEndTheProgram) {
    // The cases are a --ui with no value, an unknown verb, a script that cannot be read, --port
    // for a program without port help, and --home without a value; each ends with status 2.
    const std::vector<std::vector<std::string>> bad = {
        {"--ui"}, {"--ui", "push GO"}, {"--ui-script", "/nonexistent/script"}, {"--port", "0"}, {"--home"}};
    for (const auto& arguments : bad) {
        shell::ProgramShell program(Info());
        EXPECT_EQ(ParseArguments(program, arguments), 2) << arguments.front();
    }
    shell::ProgramShell program(Info());
    EXPECT_EQ(ParseArguments(program, {"--help"}), 0);
}

TEST(ProgramShell, AMissingHomeIsMadeAtStartAndOneThatCannotBeIsRefused) {
    const auto base = std::filesystem::temp_directory_path() / ("shell_home_" + std::to_string(::getpid()));
    std::filesystem::create_directories(base);
    const auto missing = base / "new" / "home";
    shell::ProgramShell made(Info());
    // --home creates the missing folder and its parents during Parse.
    EXPECT_EQ(ParseArguments(made, {"--home", missing.string()}), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(missing));
    // Below a plain file no folder can be made.
    std::ofstream(base / "file") << "x";
    shell::ProgramShell refused(Info());
    testing::internal::CaptureStderr();
    // A home that cannot be made gives status 1 rather than the command-line status 2, with the
    // reason on standard error.
    EXPECT_EQ(ParseArguments(refused, {"--home", (base / "file" / "home").string()}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("prog: cannot use the folder "), std::string::npos);
    std::filesystem::remove_all(base);
}

TEST(ProgramShell, WindowsOnlyWhenBuiltAskedAndADisplayIsThere) {
    shell::ProgramShell headless(Info());
    ASSERT_EQ(ParseArguments(headless, {"--headless"}), std::nullopt);
    // The argument says whether windows were built. --headless, or windows not built, means no
    // windows; otherwise DisplayAvailable decides.
    EXPECT_FALSE(headless.ShowsWindows(true));
    shell::ProgramShell windowed(Info());
    ASSERT_EQ(ParseArguments(windowed, {}), std::nullopt);
    EXPECT_FALSE(windowed.ShowsWindows(false));
    EXPECT_EQ(windowed.ShowsWindows(true), shell::DisplayAvailable());
}

TEST(ProgramShell, HeadlessRunsStartAndActionsThenStaysUpUntilClosed) {
    shell::ProgramShell program(Info());
    ASSERT_EQ(ParseArguments(program, {"--ui", "press GO", "--ui", "select List b c", "--ui", "close"}),
              std::nullopt);
    ui::Dispatcher dispatcher;
    RecordingTarget target([&] { program.Closed(); });
    shell::ProgramHooks hooks;
    hooks.create = [&] { target.done.push_back("create"); };
    hooks.start = [&] { target.done.push_back("start"); };
    hooks.actions = &target;
    // The close action goes to the target's Close; hooks.close must not run when that action does
    // the closing.
    hooks.close = [] { FAIL() << "the close action is the target's"; };
    // Headless order: create, start, then each action in turn. Run returns 0 once Closed is
    // called.
    EXPECT_EQ(program.Run(dispatcher, hooks, nullptr), 0);
    EXPECT_EQ(target.done,
              (std::vector<std::string>{"create", "start", "press GO", "select List b c", "close"}));
}

TEST(ProgramShell, AFailedActionClosesAHeadlessProgramWhichEndsWithStatus1) {
    shell::ProgramShell program(Info());
    ASSERT_EQ(ParseArguments(program, {"--ui", "press missing", "--ui", "press GO", "--ui", "close"}),
              std::nullopt);
    ui::Dispatcher dispatcher;
    RecordingTarget target([] { FAIL() << "the close action is not reached"; });
    shell::ProgramHooks hooks;
    hooks.actions = &target;
    hooks.close = [&] {
        target.done.push_back("program's close");
        program.Closed();
    };
    testing::internal::CaptureStdout();
    // After "press missing" fails, the remaining actions are skipped, the program's own close runs
    // instead, Run returns 1, and the reason goes to standard output.
    EXPECT_EQ(program.Run(dispatcher, hooks, nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Action failed: no control missing\n");
    EXPECT_EQ(target.done, (std::vector<std::string>{"press missing", "program's close"}));
}

TEST(ProgramShell, AFailureTheProgramReportsClosesItHeadlessWithStatus1) {
    shell::ProgramShell program(Info());
    ASSERT_EQ(ParseArguments(program, {"--ui", "press GO", "--ui", "close"}), std::nullopt);
    ui::Dispatcher dispatcher;
    RecordingTarget target([] { FAIL() << "the actions are not reached"; });
    shell::ProgramHooks hooks;
    hooks.actions = &target;
    // Fail during start stops the actions before any runs and closes the program with status 1.
    hooks.start = [&] { program.Fail(); };
    hooks.close = [&] {
        target.done.push_back("program's close");
        program.Closed();
    };
    EXPECT_EQ(program.Run(dispatcher, hooks, nullptr), 1);
    EXPECT_EQ(target.done, std::vector<std::string>{"program's close"});
}

TEST(ProgramShell, ASignalDuringTheActionsLeavesTheRestUndone) {
    shell::ProgramShell program(Info());
    ASSERT_EQ(ParseArguments(program, {"--ui", "press signal", "--ui", "press GO", "--ui", "close"}),
              std::nullopt);
    ui::Dispatcher dispatcher;
    RecordingTarget target([] { FAIL() << "the close action is not reached"; });
    std::atomic<bool> signalled{false};
    shell::ProgramHooks hooks;
    hooks.actions = &target;
    // The action runs until the signal thread has taken the signal, as a long action would.
    target.pressed = [&] {
        ::kill(::getpid(), SIGTERM);
        EXPECT_TRUE(WaitUntil([&] { return signalled.load(); }));
    };
    hooks.signalled = [&] { signalled = true; };
    hooks.close = [&] {
        target.done.push_back("program's close");
        program.Closed();
    };
    // After the running action returns, the rest are dropped and the program's close runs. A
    // signal is not a failure, so Run returns 0.
    EXPECT_EQ(program.Run(dispatcher, hooks, nullptr), 0);
    EXPECT_EQ(target.done, (std::vector<std::string>{"press signal", "program's close"}));
}

TEST(ProgramShell, WindowedAFailedActionEndsTheActionsButNotTheProgram) {
    shell::ProgramShell program(Info());
    ASSERT_EQ(ParseArguments(program, {"--ui", "press missing", "--ui", "press GO"}), std::nullopt);
    ui::Dispatcher dispatcher;
    LoopWindows windows;
    windows.dispatcher_ = &dispatcher;
    RecordingTarget target([] {});
    shell::ProgramHooks hooks;
    hooks.actions = &target;
    hooks.create = [] {};
    // The program stays up after the failed action; its own close ends it.
    hooks.start = [&] { dispatcher.Post([&] { program.Closed(); }); };
    // A failed action with windows only ends the remaining actions, so the program's close must
    // not run.
    hooks.close = [] { FAIL() << "a failure does not close a window"; };
    testing::internal::CaptureStdout();
    EXPECT_EQ(program.Run(dispatcher, hooks, &windows), 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Action failed: no control missing\n");
    EXPECT_EQ(target.done, (std::vector<std::string>{"press missing"}));
}

TEST(ProgramShell, TheUsageListsTheActionsTheProgramCanDo) {
    std::string out, err;
    shell::ProgramShell dialog(Info());
    // Options exposes the CommandLine, so --help can be parsed into strings instead of the real
    // streams.
    EXPECT_EQ(dialog.Options().Parse({"--help"}, &out, &err), 0);
    EXPECT_NE(out.find("press TARGET | set TARGET VALUE | select TARGET ENTRY | close; repeatable"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("wait"), std::string::npos) << out;
    EXPECT_EQ(out.find("click"), std::string::npos) << out;
    shell::ProgramInfo withPictures = Info();
    // kWindowActions switches the usage line to the click and wait verbs; the default lists press,
    // set, select and close.
    withPictures.actions = shell::kWindowActions;
    shell::ProgramShell window(withPictures);
    EXPECT_EQ(window.Options().Parse({"--help"}, &out, &err), 0);
    EXPECT_NE(out.find("click TARGET X Y [right] | wait STATE | close; repeatable"), std::string::npos)
        << out;
}

TEST(ProgramShell, ASignalClosesTheProgramAsItsCloseBoxDoes) {
    for (int signal : {SIGTERM, SIGINT}) {
        shell::ProgramShell program(Info());
        ASSERT_EQ(ParseArguments(program, {"--headless"}), std::nullopt);
        ui::Dispatcher dispatcher;
        std::atomic<bool> signalled{false};
        bool closedOnUiThread = false;
        shell::ProgramHooks hooks;
        // The signals are blocked in every thread but the shell's signal thread, which takes this one.
        hooks.start = [signal] { ::kill(::getpid(), signal); };
        hooks.close = [&] {
            // The close hook records whether it runs on the dispatcher's UI thread, although the
            // signal is taken on another thread.
            closedOnUiThread = dispatcher.IsUiThread();
            program.Closed();
        };
        hooks.signalled = [&] { signalled = true; };
        // A signal closes the program like its close box, so Run returns 0 for both SIGTERM and
        // SIGINT.
        EXPECT_EQ(program.Run(dispatcher, hooks, nullptr), 0) << signal;
        EXPECT_TRUE(closedOnUiThread) << signal;
        EXPECT_TRUE(signalled) << signal;
    }
}

// A signal that comes before the program has started (its settings not yet loaded) closes it only after
// its start, so its close never saves what it never loaded; headless and windowed alike.
TEST(ProgramShell, ASignalBeforeTheStartClosesTheProgramAfterItsStart) {
    for (bool windowed : {false, true}) {
        SCOPED_TRACE(windowed ? "windowed" : "headless");
        shell::ProgramShell program(Info());
        ASSERT_EQ(ParseArguments(program, {"--headless", "--ui", "press GO"}), std::nullopt);
        ui::Dispatcher dispatcher;
        LoopWindows windows;
        windows.dispatcher_ = &dispatcher;
        std::atomic<bool> signalled{false};
        std::vector<std::string> done;
        RecordingTarget target([] {});
        shell::ProgramHooks hooks;
        // The signal is taken by the shell's signal thread before the start is even queued.
        hooks.create = [&] {
            ::kill(::getpid(), SIGTERM);
            EXPECT_TRUE(WaitUntil([&] { return signalled.load(); }));
        };
        hooks.start = [&] { done.push_back("start"); };
        hooks.actions = &target;
        hooks.close = [&] {
            done.push_back("close");
            program.Closed();
        };
        hooks.signalled = [&] { signalled = true; };
        // The windowed case also passes --headless, and the same order is expected with and
        // without the runner.
        program.Run(dispatcher, hooks, windowed ? &windows : nullptr);
        EXPECT_EQ(done, (std::vector<std::string>{"start", "close"}));
        // The queued "press GO" never runs: the pending close follows the start and ends the
        // program first.
        EXPECT_TRUE(target.done.empty());
    }
}

TEST(ProgramShell, WindowedTheRunnerRunsStartAndActionsAndCloseEndsIt) {
    shell::ProgramShell program(Info());
    ASSERT_EQ(ParseArguments(program, {"--ui", "set 1 x", "--ui", "close"}), std::nullopt);
    ui::Dispatcher dispatcher;
    LoopWindows windows;
    windows.dispatcher_ = &dispatcher;
    // The close action calls program.Closed through the target, which ends the runner's loop.
    RecordingTarget target([&] { program.Closed(); });
    shell::ProgramHooks hooks;
    hooks.create = [&] { target.done.push_back("create"); };
    hooks.start = [&] { target.done.push_back("start"); };
    hooks.actions = &target;
    hooks.close = [] {};
    EXPECT_EQ(program.Run(dispatcher, hooks, &windows), 7);
    // The runner gets the program's name from ProgramInfo.
    EXPECT_EQ(windows.name, "prog");
    EXPECT_EQ(target.done, (std::vector<std::string>{"create", "start", "set 1 x", "close"}));
}

}  // namespace
