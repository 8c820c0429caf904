// KestrinDE20: the DE-20 camera server. Windowed when a display is there, headless with --headless or without
// a display; each log row also goes to standard output. --home DIR (or KESTRIN_DE20_HOME) puts
// "DECameraSetting.dat" and "DE_FlatField" elsewhere; --em-port and --tv-port listen elsewhere than 6003 and
// 6004 (0: ephemeral ports); --de-command-port and --de-image-port reach a DE server elsewhere than 48880 and
// 48879; --loopback listens on 127.0.0.1 only instead of every address; --ui ACTION and --ui-script FILE act
// on the dialog as a person would.

#include <memory>
#include <string>
#include <vector>

#include "camserver/common/ServerCommandLine.h"
#include "camserver/common/ServerDialogActions.h"
#include "camserver/de20/KestrinDE20Dlg.h"
#include "platform/shell/ProgramShell.h"
#include "platform/win/ProgramFolder.h"

#ifdef T4_WITH_WINDOWS
#include "camserver/de20/KestrinDE20Layout.h"
#endif

int main(int argc, char** argv) {
    shell::ProgramShell program(
        {"KestrinDE20", "The DE-20 camera server: EM images and TV frames over the camera protocol.\n",
         "KESTRIN_DE20_HOME", ""});
    CKestrinDE20Dlg::Options options;
    uint16_t deCommandPort = static_cast<uint16_t>(options.endpoint.commandPort);
    uint16_t deImagePort = static_cast<uint16_t>(options.endpoint.imagePort);
    AddServerPortOptions(program.Options(), options.server);
    program.Options().Port("--de-command-port", deCommandPort,
                           "reach the DE server's commands on N instead of 48880");
    program.Options().Port("--de-image-port", deImagePort,
                           "reach the DE server's images on N instead of 48879");
    bool loopback = false;
    program.Options().Flag("--loopback", loopback, "listen on 127.0.0.1 only instead of every address");
    if (auto exit = program.Parse(argc, argv)) return *exit;
    if (loopback) options.server.address = "127.0.0.1";

    options.folder = win::ProgramFolder();
    options.endpoint.commandPort = deCommandPort;
    options.endpoint.imagePort = deImagePort;
    ui::Dispatcher dispatcher;
    CKestrinDE20Dlg dialog(options);
    dialog.Closed = [&program] { program.Closed(); };
    ServerDialogActions actions(dialog.Controls, dialog.Combos(), [&dialog] { dialog.OnClose(); });
    shell::ProgramHooks hooks;
    hooks.start = [&dialog, &program] {
        dialog.OnInitDialog();
        // Headless, a server with a port it cannot listen on (said on its log) ends.
        if (!dialog.Server().EmPort() || !dialog.Server().TvPort()) program.Fail();
        // The command line's actions act on the dialog as it stands once the camera is connected.
        if (!program.Given().actions.empty()) dialog.WaitCameraTasks();
    };
    hooks.actions = &actions;
    hooks.close = [&dialog] { dialog.OnClose(); };

    std::unique_ptr<shell::WindowRunner> windows;
#ifdef T4_WITH_WINDOWS
    if (program.ShowsWindows(true)) windows = wxui::DialogWindow(KestrinDE20Layout(dialog));
#endif
    dialog.Log.OnRow(
        [](const std::vector<std::string>& cells) { shell::PrintLine("Row", PrintedRow(cells)); });
    return program.Run(dispatcher, hooks, windows.get());
}
