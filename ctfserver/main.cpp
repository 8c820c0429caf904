// Orvane: the CTF-find server. Windowed when a display is there, headless with --headless or without a
// display; each finished row and status text also on standard output. --home DIR (or ORVANE_HOME) puts
// "ctffind.dat" elsewhere; --port N listens on N instead of the Port edit (0: an ephemeral port);
// --allow-root DIR runs only files below DIR; --ui ACTION and --ui-script FILE press buttons and set edits
// as a person would, e.g. --ui 'set 1001 /data/image_0001.mrc' --ui 'press GO' --ui close.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ctfserver/OrvaneDlg.h"
#include "ctfserver/PrintableText.h"
#include "platform/shell/ProgramShell.h"
#include "platform/ui/DialogActions.h"
#include "platform/win/ProgramFolder.h"

#ifdef T4_WITH_WINDOWS
#include "ctfserver/OrvaneLayout.h"
#endif

namespace {

std::filesystem::path ExecutableFolder() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : exe.parent_path();
}

// The cells of result n, which is still in the grid when it has just finished.
std::string RowText(const COrvaneDlg& dialog, int n) {
    const int row = dialog.GridRowOf(n);
    std::string line;
    for (int column = 0; column < COrvaneDlg::kColumns; ++column) {
        line += (column ? " " : "") + dialog.Grid.GetTextMatrix(row, column);
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    shell::ProgramShell program(
        {"Orvane", "The CTF-find server: fits the CTF of MRC files named by GO or by notices.\n",
         "ORVANE_HOME", "listen on N instead of the Port edit (0: an ephemeral port)"});
    std::optional<std::filesystem::path> allowedRoot;
    program.Options().Value(
        "--allow-root", "DIR",
        [&allowedRoot](const std::string& value, std::string*) {
            allowedRoot = value;
            return true;
        },
        "run only files below DIR");
    if (auto exit = program.Parse(argc, argv)) return *exit;

    ui::Dispatcher dispatcher;
    COrvaneDlg dialog(
        dispatcher, {win::ProgramPath("ctffind.dat"), ExecutableFolder(), allowedRoot, program.Given().port});
    dialog.Listening = [](uint16_t port) { shell::PrintLine("Listening on port " + std::to_string(port)); };
    dialog.StatusShown = [](const std::string& text) { shell::PrintLine("Status", text); };
    // Headless, a server with nothing to serve ends.
    dialog.ListenFailed = [&program] { program.Fail(); };
    dialog.Closed = [&program] { program.Closed(); };
    ui::DialogActions actions(dialog.Controls, [&dialog] { dialog.OnClose(); });
    shell::ProgramHooks hooks;
    hooks.start = [&dialog] { dialog.OnInitDialog(); };
    hooks.actions = &actions;
    hooks.close = [&dialog] { dialog.OnClose(); };
    // The close comes after the run in progress, which may take a while: said at once.
    hooks.signalled = [] { shell::PrintLine("Closing after the run in progress"); };

    std::unique_ptr<shell::WindowRunner> windows;
#ifdef T4_WITH_WINDOWS
    if (program.ShowsWindows(true)) windows = wxui::DialogWindow(OrvaneLayout(dialog));
#endif
    // Each finished row and each notice not run also go to standard output, windowed or not: the output
    // keeps every row, also those that have left the grid.
    dialog.RowFinished = [&dialog](int row) { shell::PrintLine("Row", RowText(dialog, row)); };
    dialog.NotRun = [](const std::vector<std::string>& paths) {
        for (const std::string& path : paths) shell::PrintLine("Not run", PrintableText(path));
    };
    return program.Run(dispatcher, hooks, windows.get());
}
