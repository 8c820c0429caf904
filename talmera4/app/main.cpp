// talmera4: the operator program. Windowed when a display is there, headless with --headless or without a
// display (log rows on standard output); --home DIR (or TALMERA4_HOME) puts its settings elsewhere. It runs
// until its window is closed, --ui close, SIGINT or SIGTERM.

#include <functional>
#include <memory>
#include <string>

#include "platform/shell/ProgramShell.h"
#include "talmera4/console/MainFrame.h"

#ifdef T4_WITH_WINDOWS
#include "platform/wx/MainWindow.h"
#endif

namespace {

// The actions on the main frame: its close; the frame has no controls for them yet.
class FrameActions : public ui::UiActionTarget {
public:
    explicit FrameActions(std::function<void()> close) : close_(std::move(close)) {}

    bool Press(const std::string& target, std::string* error) override { return Refuse(target, error); }
    bool Set(const std::string& target, const std::string&, std::string* error) override {
        return Refuse(target, error);
    }
    bool Select(const std::string& target, const std::string&, std::string* error) override {
        return Refuse(target, error);
    }
    void Close() override { close_(); }

private:
    static bool Refuse(const std::string& target, std::string* error) {
        *error = "no control \"" + target + "\"";
        return false;
    }
    std::function<void()> close_;
};

#ifdef T4_WITH_WINDOWS
std::unique_ptr<shell::WindowRunner> Windows(CMainFrame& frame) {
    wxui::FrameSpec spec;
    spec.title = "Talmera4";
    // The view places the image window at (20, 20) and the spectrum window at (552, 20).
    spec.pictures = {{&frame.Context.ImageWindow, 20, 20}, {&frame.Context.SpectrumWindow, 552, 20}};
    spec.log = {"Log Window",
                &frame.Output.Tabs,
                {&frame.Output.Result.Model, &frame.Output.SettingChange.Model, &frame.Output.Error.Model}};
    spec.properties = {"Function Property", &frame.Context.FunctionCombo, &frame.Context.PropertyGrid};
    spec.procedure = {"Procedure"};
    spec.ribbon = &frame.Ribbon;
    spec.statusBar = &frame.StatusBar;
    return wxui::MainWindow(std::move(spec));
}
#endif

}  // namespace

#ifdef T4_WITH_WINDOWS
constexpr bool kWithWindows = true;
#else
constexpr bool kWithWindows = false;
#endif

int main(int argc, char** argv) {
    shell::ProgramShell program(
        {"talmera4", "The operator program of the data-collection system.\n", "TALMERA4_HOME", ""});
    if (auto exit = program.Parse(argc, argv)) return *exit;

    const bool windowed = program.ShowsWindows(kWithWindows);
    CMainFrame frame(!windowed);
    std::unique_ptr<shell::WindowRunner> windows;
#ifdef T4_WITH_WINDOWS
    if (windowed) windows = Windows(frame);
#endif
    FrameActions actions([&program] { program.Closed(); });
    shell::ProgramHooks hooks;
    // The frame is created, its panes filled and its picture windows initialised before the window shows.
    hooks.create = [&frame] {
        frame.OnCreate();
        frame.OnInitialUpdate();
    };
    hooks.actions = &actions;
    hooks.close = [&program] { program.Closed(); };
    return program.Run(frame.Context.Dispatcher, hooks, windows.get());
}
