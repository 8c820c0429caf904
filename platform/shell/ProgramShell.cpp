/*
 * Carries a program with windows from its command line to its exit. The constructor registers the
 * shared options, Parse reads them and prepares the program folder, and Run drives either a
 * WindowRunner or a headless user-interface thread. Signals and Fail reach the close through
 * AskClose, from any thread. AskClose posts the program's close hook once; if the start hook has
 * not yet begun, it leaves a mark that Start turns into the close afterwards. The program reports
 * through Closed that its close is done, which ends the window loop or releases the headless wait.
 */
#include "platform/shell/ProgramShell.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/win/ProgramFolder.h"
#include "platform/win/Thread.h"

namespace shell {

bool DisplayAvailable() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable set to the empty string counts as no display.
    return (display && *display) || (wayland && *wayland);
}

void PrintLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void PrintLine(const std::string& channel, const std::string& text) {
    PrintLine(channel + ": " + text);
}

ProgramShell::ProgramShell(ProgramInfo info) : info_(std::move(info)), commandLine_(info_.name, info_.about) {
    // Each line reaches a reader at once, also through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    commandLine_.Flag("--headless", given_.headless,
                      "no windows, even with a display; lines on standard output");
    commandLine_.Text("--home", "DIR", given_.home,
                      std::string("the program's folder (default: ") + info_.homeVariable +
                          ", else the folder of the executable)");
    if (!info_.portHelp.empty()) commandLine_.Port("--port", given_.port, info_.portHelp);
    commandLine_.Value(
        "--ui", "ACTION",
        [this](const std::string& value, std::string* error) {
            // --ui and --ui-script append to one list, so the actions run in the order their
            // options appear.
            auto action = ui::ParseUiAction(value, error);
            if (action) given_.actions.push_back(std::move(*action));
            return action.has_value();
        },
        std::string(info_.actions) + "; repeatable");
    commandLine_.Value(
        "--ui-script", "FILE",
        [this](const std::string& value, std::string* error) {
            auto script = ui::ReadUiScript(value, error);
            if (script) given_.actions.insert(given_.actions.end(), script->begin(), script->end());
            return script.has_value();
        },
        "the actions of FILE, one a line, in turn with the --ui ones");
    commandLine_.Note("Runs until its window is closed, --ui close, SIGINT or SIGTERM.\n");
}

std::optional<int> ProgramShell::Parse(int argc, char** argv) {
    auto exit = commandLine_.Parse(argc, argv);
    if (exit) return exit;
    // The folder is set from --home or the environment variable before ProgramFolder is asked for
    // it.
    win::SetProgramFolder(given_.home, info_.homeVariable);
    // A folder that is not there yet is made now, so that what the program writes at its close has a place;
    // one that cannot be made is refused before anything runs.
    const std::filesystem::path folder = win::ProgramFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "%s: cannot use the folder %s: %s\n", info_.name.c_str(), folder.c_str(),
                     error ? error.message().c_str() : "not a folder");
        // This exit status is 1, unlike the 2 that a bad command line gives.
        return 1;
    }
    return std::nullopt;
}

bool ProgramShell::ShowsWindows(bool builtWithWindows) const {
    return builtWithWindows && !given_.headless && DisplayAvailable();
}

int ProgramShell::Run(ui::Dispatcher& dispatcher, const ProgramHooks& hooks, WindowRunner* windows) {
    // dispatcher_ and hooks_ are set before the signal thread starts, so a signal that comes at
    // once finds them for PostClose.
    dispatcher_ = &dispatcher;
    hooks_ = &hooks;
    // A signal closes the program as its close box does; the thread ends before Run returns.
    SignalThread signalThread(signals_, [this] {
        AskClose();
        if (hooks_->signalled) hooks_->signalled();
    });
    if (windows == nullptr) return RunHeadless(dispatcher, hooks);
    shown_ = windows;
    ProgramHooks windowed = hooks;
    // The window's start runs Start instead, so the start hook and then the command line's actions
    // run once the window shows.
    windowed.start = [&hooks, this] { Start(hooks); };
    const int code = windows->Run(info_.name, dispatcher, windowed);
    shown_ = nullptr;
    return code;
}

void ProgramShell::Start(const ProgramHooks& hooks) {
    bool closeAsked = false;
    {
        std::lock_guard lock(startMutex_);
        started_ = true;
        // The mark is read under the same lock that AskClose takes, so a close asked at any moment
        // either sees started_ or is seen here.
        closeAsked = closeBeforeStart_;
    }
    // The start hook runs even when a close is waiting, and that close is posted only after it.
    if (hooks.start) hooks.start();
    if (closeAsked) {
        PostClose();
        return;
    }
    for (const ui::UiAction& action : given_.actions) {
        // A close asked meanwhile leaves the remaining actions undone.
        if (closing_) return;
        std::string error = "the program takes no actions";
        if (hooks.actions == nullptr || !ui::RunUiAction(action, *hooks.actions, &error)) {
            PrintLine("Action failed: " + error);
            Fail();
            return;
        }
        // Nothing more runs after a close action, since the program is then closing.
        if (action.verb == ui::UiAction::Verb::Close) return;
    }
}

int ProgramShell::RunHeadless(ui::Dispatcher& dispatcher, const ProgramHooks& hooks) {
    win::Thread uiThread;
    if (!uiThread.Start([&dispatcher] { dispatcher.Run(); })) return 1;
    dispatcher.Send([&] {
        if (hooks.create) hooks.create();
        Start(hooks);
    });
    // Waits until Closed sets the event, then stops the dispatcher and joins its thread before
    // returning.
    closed_.Wait();
    dispatcher.Stop();
    uiThread.Join();
    return failed_ ? 1 : 0;
}

void ProgramShell::AskClose() {
    // exchange lets only the first caller through; later signals or failures do nothing.
    if (closing_.exchange(true)) return;
    {
        // A close asked before the program has started (a signal at once) would otherwise run ahead of its
        // start and save what was never loaded: it follows the start instead.
        std::lock_guard lock(startMutex_);
        if (!started_) {
            closeBeforeStart_ = true;
            return;
        }
    }
    PostClose();
}

void ProgramShell::PostClose() {
    if (WindowRunner* windows = shown_) {
        windows->Close(*dispatcher_, hooks_->close);
    } else {
        dispatcher_->Post(hooks_->close);
    }
}

void ProgramShell::Closed() {
    if (WindowRunner* windows = shown_) {
        windows->End();
    } else {
        closed_.Set();
    }
}

void ProgramShell::Fail() {
    // Windowed, a failure neither sets the exit status nor closes the window.
    if (shown_) return;
    failed_ = true;
    AskClose();
}

}  // namespace shell
