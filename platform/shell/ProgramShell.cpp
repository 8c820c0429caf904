#include "platform/shell/ProgramShell.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/win/ProgramFolder.h"
#include "platform/win/Thread.h"

namespace shell {

namespace {

// Runs the start hook and then the command line's actions; a failed action is said and ends them.
void Start(const ProgramHooks& hooks, const std::vector<ui::UiAction>& actions) {
    if (hooks.start) hooks.start();
    if (actions.empty()) return;
    std::string error;
    if (hooks.actions == nullptr) {
        PrintLine("Action failed: the program takes no actions");
    } else if (!ui::RunUiActions(actions, *hooks.actions, &error)) {
        PrintLine("Action failed: " + error);
    }
}

}  // namespace

bool DisplayAvailable() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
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
            auto action = ui::ParseUiAction(value, error);
            if (action) given_.actions.push_back(std::move(*action));
            return action.has_value();
        },
        "press TARGET | set TARGET VALUE | select TARGET ENTRY | click TARGET X Y [right] | wait STATE | "
        "close; repeatable");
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
    win::SetProgramFolder(given_.home, info_.homeVariable);
    // A folder that is not there yet is made now, so that what the program writes at its close has a place;
    // one that cannot be made is refused before anything runs.
    const std::filesystem::path folder = win::ProgramFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "%s: cannot use the folder %s: %s\n", info_.name.c_str(), folder.c_str(),
                     error ? error.message().c_str() : "not a folder");
        return 1;
    }
    return std::nullopt;
}

bool ProgramShell::ShowsWindows(bool builtWithWindows) const {
    return builtWithWindows && !given_.headless && DisplayAvailable();
}

int ProgramShell::Run(ui::Dispatcher& dispatcher, const ProgramHooks& hooks, WindowRunner* windows) {
    // A signal closes the program as its close box does; the thread ends before Run returns.
    SignalThread signalThread(signals_, [&dispatcher, &hooks] {
        dispatcher.Post(hooks.close);
        if (hooks.signalled) hooks.signalled();
    });
    if (windows == nullptr) return RunHeadless(dispatcher, hooks);
    shown_ = windows;
    ProgramHooks windowed = hooks;
    windowed.start = [&hooks, this] { Start(hooks, given_.actions); };
    const int code = windows->Run(info_.name, dispatcher, windowed);
    shown_ = nullptr;
    return code;
}

int ProgramShell::RunHeadless(ui::Dispatcher& dispatcher, const ProgramHooks& hooks) {
    win::Thread uiThread;
    if (!uiThread.Start([&dispatcher] { dispatcher.Run(); })) return 1;
    dispatcher.Send([&] {
        if (hooks.create) hooks.create();
        Start(hooks, given_.actions);
    });
    closed_.Wait();
    dispatcher.Stop();
    uiThread.Join();
    return 0;
}

void ProgramShell::Closed() {
    if (WindowRunner* windows = shown_) {
        windows->End();
    } else {
        closed_.Set();
    }
}

}  // namespace shell
