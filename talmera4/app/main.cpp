// talmera4: the operator program. Windowed when a display is there, headless with --headless or
// without a display; --home DIR (or TALMERA4_HOME) puts its settings elsewhere.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/win/ProgramFolder.h"
#include "platform/win/Thread.h"
#include "talmera4/console/MainFrame.h"

#ifdef T4_WITH_WINDOWS
#include "platform/wx/MainWindow.h"
#endif

namespace {

struct Options {
    bool headless = false;
    std::optional<std::string> home;
};

void PrintUsage() {
    std::fprintf(stderr, "usage: talmera4 [--headless] [--home DIR]\n");
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            options.headless = true;
        } else if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            options.home = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// Headless: the user-interface thread is a thread of its own; log rows go to standard output.
int RunHeadless(CMainFrame& frame) {
    win::Thread uiThread;
    if (!uiThread.Start([&frame] { frame.Context.Dispatcher.Run(); })) return 1;
    frame.Context.Dispatcher.Send([&frame] {
        frame.OnCreate();
        frame.OnInitialUpdate();
    });
    frame.Context.Dispatcher.Stop();
    uiThread.Join();
    return 0;
}

#ifdef T4_WITH_WINDOWS
int RunWithWindows(CMainFrame& frame, int argc, char** argv) {
    frame.OnCreate();
    frame.OnInitialUpdate();
    wxui::FrameSpec spec;
    spec.title = "Talmera4";
    // The view places the image window at (20, 20) and the spectrum window at (552, 20).
    spec.pictures = {{&frame.Context.ImageWindow, 20, 20}, {&frame.Context.SpectrumWindow, 552, 20}};
    spec.log = {"Log Window",
                &frame.Output.Tabs,
                {&frame.Output.Result.Model, &frame.Output.SettingChange.Model, &frame.Output.Error.Model}};
    spec.properties = {"Function Property", &frame.Context.FunctionCombo, &frame.Context.PropertyGrid};
    return wxui::RunWindowed(argc, argv, frame.Context.Dispatcher, spec);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    auto options = ParseOptions(argc, argv);
    if (!options) {
        PrintUsage();
        return 2;
    }
    win::SetProgramFolder(options->home, "TALMERA4_HOME");
#ifdef T4_WITH_WINDOWS
    if (!options->headless && wxui::DisplayAvailable()) {
        CMainFrame frame(false);
        char* programName[] = {argv[0], nullptr};
        return RunWithWindows(frame, 1, programName);
    }
#endif
    CMainFrame frame(true);
    return RunHeadless(frame);
}
