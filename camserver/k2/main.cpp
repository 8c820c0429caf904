// KestrinGatanK2: the K2 camera server. Windowed when a display is there, headless with --headless or without
// a display; each log row also goes to standard output. --home DIR (or KESTRIN_HOME) puts
// "K2CameraSetting.dat" and the TV references elsewhere; --em-port and --tv-port listen elsewhere than 6003
// and 6004 (0: ephemeral ports); --loopback listens on 127.0.0.1 only instead of every address; --ui ACTION
// and
// --ui-script FILE act on the dialog as a person would.

#include <memory>
#include <string>
#include <vector>

#include "camserver/common/ServerCommandLine.h"
#include "camserver/k2/GatanCameraClient.h"
#include "camserver/k2/K2CameraClient.h"
#include "camserver/k2/KestrinActions.h"
#include "camserver/k2/KestrinDlg.h"
#include "platform/com/CallDeadline.h"
#include "platform/shell/ProgramShell.h"
#include "platform/win/ProgramFolder.h"

#ifdef T4_WITH_WINDOWS
#include "camserver/k2/KestrinLayout.h"
#endif

namespace {

constexpr std::chrono::milliseconds kCloseCallLimit{3000};

}  // namespace

int main(int argc, char** argv) {
    shell::ProgramShell program({"KestrinGatanK2",
                                 "The K2 camera server: EM images and TV frames over the camera protocol.\n",
                                 "KESTRIN_HOME", ""});
    CKestrinDlg::Options options;
    AddServerPortOptions(program.Options(), options.server);
    bool loopback = false;
    program.Options().Flag("--loopback", loopback, "listen on 127.0.0.1 only instead of every address");
    if (auto exit = program.Parse(argc, argv)) return *exit;

    options.folder = win::ProgramFolder();
    if (loopback) options.server.address = "127.0.0.1";
    // The camera is reached through the camera plug-in's classes, made at a request and again at the next
    // while the camera host is not there.
    CKestrinDlg* made = nullptr;
    options.server.backEnd = MakeK2CameraClient;
    options.referenceCamera = [&made] { return MakeGatanCameraClient(made->Log); };
    ui::Dispatcher dispatcher;
    CKestrinDlg dialog(options);
    made = &dialog;
    dialog.Closed = [&program] { program.Closed(); };
    KestrinActions actions(dialog);
    shell::ProgramHooks hooks;
    hooks.start = [&dialog, &program] {
        dialog.OnInitDialog();
        // Headless, a server with a port it cannot listen on (said on its log) ends.
        if (!dialog.Server().EmPort() || !dialog.Server().TvPort()) program.Fail();
    };
    hooks.actions = &actions;
    // Closing, the server waits a few seconds at most for each call into a camera host that does not answer;
    // one that answers still finishes a stack being written.
    // A signal cuts a stack being written, which keeps its frames: the program ends within seconds.
    hooks.signalled = [] { CK2CameraClient::CutStacks(); };
    hooks.close = [&dialog] {
        com::limitCalls(kCloseCallLimit);
        dialog.OnClose();
    };

    std::unique_ptr<shell::WindowRunner> windows;
#ifdef T4_WITH_WINDOWS
    if (program.ShowsWindows(true)) windows = wxui::DialogWindow(KestrinLayout(dialog));
#endif
    // Each row also goes to standard output, windowed or not.
    dialog.Log.OnRow(
        [](const std::vector<std::string>& cells) { shell::PrintLine("Row", PrintedRow(cells)); });
    return program.Run(dispatcher, hooks, windows.get());
}
