// Whatever command a client sends to either port, and whatever follows it, the listen threads' request
// routines answer within their limits and never read or write outside their buffers: the first 32 bytes are
// the command, the rest the acknowledgements.
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "camserver/k2/KestrinDlg.h"

namespace {

// A dialog of its own for each input, so that its log does not grow over the run.
std::unique_ptr<CKestrinDlg> Dialog() {
    CKestrinDlg::Options options;
    options.folder = std::filesystem::temp_directory_path();
    options.server.sensor = {64, 64};  // replies fit in a socket's buffer
    options.server.limits = {std::chrono::milliseconds(5), std::chrono::milliseconds(5)};
    auto dialog = std::make_unique<CKestrinDlg>(options);
    dialog->Server().Open();
    return dialog;
}

void Serve(CKestrinDlg& dialog, const uint8_t* data, size_t size, bool tv) {
    // A port's reader hands over only whole commands.
    if (size < kCameraCommandSize) return;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    platform::TcpSocket client(pair[1]);
    client.sendAll(data + kCameraCommandSize, size - kCameraCommandSize,
                   platform::DeadlineAfter(std::chrono::milliseconds(5)));
    ::shutdown(pair[1], SHUT_WR);
    ArrivedRequest request(dialog.Log, platform::TcpSocket(pair[0]), "fuzz", false);
    request.command = DecodeCameraCommand(data);
    request.arrived = std::chrono::steady_clock::now();
    if (tv) {
        dialog.Server().TVListenThread(request);
    } else {
        dialog.Server().ImageListenThread(request);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto dialog = Dialog();
    Serve(*dialog, data, size, false);
    Serve(*dialog, data, size, true);
    return 0;
}
