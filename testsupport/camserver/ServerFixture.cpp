/*
 * Shared helpers over the dialog's log list and its ports. Started must come before RowsStarting
 * or AwaitRows, which read the log through the pointer it stores.
 */
#include "testsupport/camserver/ServerFixture.h"

#include "testsupport/WaitUntil.h"

void ServerFixture::Started(ServerLog& log, std::optional<uint16_t> emPort, std::optional<uint16_t> tvPort) {
    log_ = &log;
    // A port that failed to open is stored as 0.
    emPort_ = emPort.value_or(0);
    tvPort_ = tvPort.value_or(0);
}

std::vector<std::vector<std::string>> ServerFixture::RowsStarting(const std::string& prefix) {
    std::vector<std::vector<std::string>> rows;
    auto& list = log_->List();
    for (int i = 0; i < list.GetCount(); ++i) {
        auto row = list.GetRow(i);
        // rfind at position 0 is a starts-with test.
        if ((*row)[3].rfind(prefix, 0) == 0) rows.push_back(*row);
    }
    return rows;
}

bool ServerFixture::AwaitRows(const std::string& prefix, size_t count) {
    // Each poll reads the whole list again.
    return WaitUntil([&] { return RowsStarting(prefix).size() >= count; });
}

platform::TcpSocket ServerFixture::Send(uint16_t port, const CameraCommand& command) {
    // The socket is returned so the caller can read the reply on it.
    platform::TcpSocket socket = platform::TcpSocket::connect("127.0.0.1", port);
    const CameraCommandBytes bytes = EncodeCameraCommand(command);
    socket.sendAll(bytes.data(), bytes.size());
    return socket;
}
