// Orvane: the CTF-find server. Windowed when a display is there, headless with --headless or without a
// display (each finished row and status text on standard output). --home DIR (or ORVANE_HOME) puts
// "ctffind.dat" elsewhere; --port N listens on N instead of the Port edit (0: an ephemeral port);
// --allow-root DIR runs only files below DIR; --ui ACTION and --ui-script FILE press buttons and set edits
// as a person would, e.g. --ui 'set 1001 /data/image_0001.mrc' --ui 'press GO' --ui close.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ctfserver/OrvaneDlg.h"
#include "ctfserver/OrvaneIds.h"
#include "platform/ui/DialogActions.h"
#include "platform/ui/UiActions.h"
#include "platform/win/Event.h"
#include "platform/win/ProgramFolder.h"
#include "platform/win/Thread.h"

#ifdef T4_WITH_WINDOWS
#include "platform/wx/DialogWindow.h"
#include "platform/wx/MainWindow.h"
#endif

namespace {

struct Options {
    bool headless = false;
    std::optional<std::string> home;
    std::optional<uint16_t> port;
    std::optional<std::filesystem::path> allowedRoot;
    std::vector<ui::UiAction> actions;
};

void PrintUsage() {
    std::fprintf(stderr,
                 "usage: Orvane [--headless] [--home DIR] [--port N] [--allow-root DIR] [--ui ACTION]... "
                 "[--ui-script FILE]\n");
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    std::string error;
    auto line = ui::ParseUiCommandLine(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!line) {
        std::fprintf(stderr, "Orvane: %s\n", error.c_str());
        return std::nullopt;
    }
    Options options;
    options.actions = std::move(line->actions);
    const auto& rest = line->rest;
    for (size_t i = 0; i < rest.size(); ++i) {
        const bool hasValue = i + 1 < rest.size();
        if (rest[i] == "--headless") {
            options.headless = true;
        } else if (rest[i] == "--home" && hasValue) {
            options.home = rest[++i];
        } else if (rest[i] == "--allow-root" && hasValue) {
            options.allowedRoot = rest[++i];
        } else if (rest[i] == "--port" && hasValue) {
            const std::string& text = rest[++i];
            uint16_t port = 0;
            auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), port);
            if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
            options.port = port;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

std::filesystem::path ExecutableFolder() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : exe.parent_path();
}

void PrintRow(const COrvaneDlg& dialog, int row) {
    std::string line = "Row:";
    for (int column = 0; column < COrvaneDlg::kColumns; ++column)
        line += " " + dialog.Grid.GetTextMatrix(row, column);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void PrintLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A close asked for by a signal comes after the run in progress, which may take a while: said at once.
void CloseAfterTheRun(ui::Dispatcher& dispatcher, COrvaneDlg& dialog) {
    dispatcher.Post([&dialog] { dialog.OnClose(); });
    PrintLine("Closing after the run in progress");
}

// Starts the dialog and performs the command line's actions on the user-interface thread.
void StartDialog(COrvaneDlg& dialog, const std::vector<ui::UiAction>& actions) {
    dialog.OnInitDialog();
    ui::DialogActions target(dialog.Controls, [&dialog] { dialog.OnClose(); });
    std::string error;
    if (!ui::RunUiActions(actions, target, &error)) PrintLine("Action failed: " + error);
}

// SIGINT and SIGTERM close the dialog as its close box does; a thread of its own waits for them.
class CloseOnSignal {
public:
    CloseOnSignal() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    }
    void Start(std::function<void()> close) {
        thread_ = std::thread([this, close = std::move(close)] {
            int signal = 0;
            sigwait(&signals_, &signal);
            if (!ending_) close();
        });
    }
    ~CloseOnSignal() {
        ending_ = true;
        if (thread_.joinable()) {
            pthread_kill(thread_.native_handle(), SIGTERM);
            thread_.join();
        }
    }

private:
    sigset_t signals_;
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

int RunHeadless(ui::Dispatcher& dispatcher, COrvaneDlg& dialog, const Options& options) {
    win::Event closed(win::EventReset::Manual, false);
    dialog.Closed = [&closed] { closed.Set(); };
    dialog.RowFinished = [&dialog](int row) { PrintRow(dialog, row); };
    dialog.StatusShown = [](const std::string& text) { PrintLine("Status: " + text); };
    dialog.NotRun = [](const std::vector<std::string>& paths) {
        for (const std::string& path : paths) PrintLine("Not run: " + path);
    };
    CloseOnSignal signals;
    win::Thread uiThread;
    if (!uiThread.Start([&dispatcher] { dispatcher.Run(); })) return 1;
    signals.Start([&dispatcher, &dialog] { CloseAfterTheRun(dispatcher, dialog); });
    dispatcher.Send([&] { StartDialog(dialog, options.actions); });
    closed.Wait();
    dispatcher.Stop();
    uiThread.Join();
    return 0;
}

#ifdef T4_WITH_WINDOWS
wxui::DialogSpec OrvaneLayout(COrvaneDlg& dialog) {
    using Kind = wxui::DialogSpec::Kind;
    wxui::DialogSpec spec;
    spec.title = "Orvane 1.1 (based on CTFFIND 3.3 for Linux)";
    spec.width = 498;
    spec.height = 366;
    spec.controls = &dialog.Controls;
    spec.grid = &dialog.Grid;
    spec.thumbnail = &dialog.Picture;
    spec.items = {{Kind::Grid, IDC_GRID, "", 7, 7, 352, 180},
                  {Kind::Group, 0, "MRC header", 7, 189, 351, 37},
                  {Kind::Control, IDC_HEADER, "", 84, 199, 195, 22},
                  {Kind::Control, IDC_GO, "", 13, 230, 35, 28},
                  {Kind::Label, 0, "File:", 54, 240, 18, 10},
                  {Kind::Control, IDC_FILEPATH, "", 74, 238, 246, 12},
                  {Kind::Control, IDC_BROWSE, "", 323, 237, 34, 12},
                  {Kind::Group, 0, "Setting", 7, 263, 307, 96},
                  {Kind::Thumbnail, IDC_PICTURE, "", 363, 73, 128, 158},
                  {Kind::Group, 0, "Talmera3", 331, 290, 129, 32},
                  {Kind::Control, IDC_STARTSERVER, "", 336, 302, 52, 14},
                  {Kind::Label, 0, "Port: ", 392, 304, 20, 10},
                  {Kind::Control, IDC_PORT, "", 413, 302, 42, 12},
                  {Kind::Control, IDC_STATUS, "", 331, 330, 160, 24}};
    const struct {
        const char* label;
        int id;
    } settings[] = {{"HT (kv)", IDC_HT},
                    {"Cs (mm)", IDC_CS},
                    {"Binning", IDC_BINNING},
                    {"Mag", IDC_MAG},
                    {"PSize (um)", IDC_PSIZE},
                    {"Tile Size", IDC_TILESIZE},
                    {"Res Min (A)", IDC_RESMIN},
                    {"Res Max (A)", IDC_RESMAX},
                    {"Wgh", IDC_WGH},
                    {"Df Min (A)", IDC_DFMIN},
                    {"Df Max (A)", IDC_DFMAX},
                    {"Df Step (A)", IDC_DFSTEP},
                    {"Trim(%)", IDC_TRIM}};
    for (int i = 0; i < static_cast<int>(std::size(settings)); ++i) {
        const int x = 12 + (i % 3) * 100, y = 274 + (i / 3) * 16;
        spec.items.push_back({Kind::Label, 0, settings[i].label, x, y + 2, 50, 10});
        spec.items.push_back({Kind::Control, settings[i].id, "", x + 52, y, 44, 12});
    }
    spec.onCloseRequest = [&dialog] { dialog.OnClose(); };
    return spec;
}

int RunWithWindows(ui::Dispatcher& dispatcher, COrvaneDlg& dialog, const Options& options,
                   char* programName) {
    dialog.Closed = [] { wxui::CloseDialogWindow(); };
    dialog.StatusShown = [](const std::string& text) { PrintLine("Status: " + text); };
    wxui::DialogSpec spec = OrvaneLayout(dialog);
    spec.onStart = [&dialog, &options] { StartDialog(dialog, options.actions); };
    CloseOnSignal signals;
    signals.Start([&dispatcher, &dialog] { CloseAfterTheRun(dispatcher, dialog); });
    char* argv[] = {programName, nullptr};
    return wxui::RunDialogWindow(1, argv, dispatcher, spec);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    auto options = ParseOptions(argc, argv);
    if (!options) {
        PrintUsage();
        return 2;
    }
    win::SetProgramFolder(options->home, "ORVANE_HOME");
    ui::Dispatcher dispatcher;
    COrvaneDlg dialog(dispatcher, {win::ProgramPath("ctffind.dat"), ExecutableFolder(), options->allowedRoot,
                                   options->port});
    dialog.Listening = [](uint16_t port) { PrintLine("Listening on port " + std::to_string(port)); };
#ifdef T4_WITH_WINDOWS
    if (!options->headless && wxui::DisplayAvailable())
        return RunWithWindows(dispatcher, dialog, *options, argv[0]);
#endif
    return RunHeadless(dispatcher, dialog, *options);
}
