// talmera4: the operator program. Windowed when a display is there, headless with --headless or without a
// display; its log rows also on standard output; --home DIR (or TALMERA4_HOME) puts its settings elsewhere.
// It runs until its window is closed, Exit, --ui close, SIGINT or SIGTERM.

#include <memory>
#include <string>

#include "platform/shell/ProgramShell.h"
#include "platform/win/ProgramFolder.h"
#include "talmera4/console/FrameActions.h"
#include "talmera4/console/MainFrame.h"
#include "talmera4/console/Talmera4App.h"

#ifdef T4_WITH_WINDOWS
#include "talmera4/app/FrameWindow.h"
#endif

namespace {

// "A,B": two ports, neither 0.
shell::CommandLine::Reader PortPair(int& first, int& second) {
    return [&first, &second](const std::string& value, std::string* error) {
        const size_t comma = value.find(',');
        const auto a = comma == std::string::npos ? std::nullopt : shell::ParsePort(value.substr(0, comma));
        const auto b = comma == std::string::npos ? std::nullopt : shell::ParsePort(value.substr(comma + 1));
        if (!a || !b || *a == 0 || *b == 0) {
            *error = "bad port pair " + value + " (two ports from 1 to 65535, e.g. 6001,6002)";
            return false;
        }
        first = *a;
        second = *b;
        return true;
    };
}

}  // namespace

#ifdef T4_WITH_WINDOWS
constexpr bool kWithWindows = true;
#else
constexpr bool kWithWindows = false;
#endif

int main(int argc, char** argv) {
    shell::ProgramShell program({"talmera4", "The operator program of the data-collection system.\n",
                                 "TALMERA4_HOME", "", shell::kWindowActions});
    InstrumentPorts ports;
    program.Options().Value("--tem-ports", "C,Q", PortPair(ports.temCommand, ports.temQuery),
                            "the TEM server's command and low-dose query ports (default 6001,6002)");
    program.Options().Value("--camera-ports", "E,T", PortPair(ports.em, ports.tv),
                            "the camera server's EM and TV ports (default 6003,6004)");
    program.Options().Note(FrameActions::kHelp);
    if (auto exit = program.Parse(argc, argv)) return *exit;

    [[maybe_unused]] const bool windowed = program.ShowsWindows(kWithWindows);
    CTalmera4App app(win::ProgramPath("\\Talmera4.ini"));
    if (!app.InitInstance()) return 1;
    // The log rows also go to standard output, windowed or not, as the servers' rows do.
    CMainFrame frame(app, true, ports);
    std::unique_ptr<shell::WindowRunner> windows;
#ifdef T4_WITH_WINDOWS
    if (windowed) windows = wxui::MainWindow(MainFrameSpec(frame));
#endif
    // Every close ends the same way: the frame stops and awaits its work, then the program ends; the frame's
    // destructor writes the settings.
    auto close = [&frame, &program] {
        if (frame.OnClose()) program.Closed();
    };
    frame.CloseProgram = close;
    frame.ReportFailure = [&program] { program.Fail(); };
    FrameActions actions(frame, close);
    shell::ProgramHooks hooks;
    // The frame is created, its panes filled and its picture windows initialised before the window shows.
    hooks.create = [&frame] {
        frame.OnCreate();
        frame.OnInitialUpdate();
    };
    hooks.actions = &actions;
    hooks.close = close;
    // The user-interface thread may itself wait on a request: the signal ends it, should the close not have
    // ended the requests within its bound.
    hooks.signalled = [&frame] { frame.OnSignal(); };
    return program.Run(frame.Context.Dispatcher, hooks, windows.get());
}
