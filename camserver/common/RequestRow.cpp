#include "camserver/common/RequestRow.h"

#include "platform/win/FormatText.h"
#include "protocol/CameraReply.h"

std::string AcquireAction(const char* kind, int32_t width, int32_t height, const CameraCommand& c) {
    return win::FormatText("Acquire %s(%d*%d) -> Exp(%dms)|OffsetXY(%d,%d)|BinXY(%d,%d)", kind, width, height,
                           c.exposureMs, c.left, c.top, c.binX, c.binY);
}

RequestRow::RequestRow(ServerLog& log, const std::string& peer, bool quiet) : log_(log) {
    if (!quiet) row_ = log_.AddRequestRow(peer);
}

void RequestRow::Finish(const char* status, const std::string& action) {
    if (row_) log_.Finish(*row_, status, action);
}

std::optional<CameraCommand> RequestRow::Receive(platform::TcpSocket& connection,
                                                 std::chrono::milliseconds limit) {
    auto command = ReceiveCommand(connection, limit);
    if (!command) Finish("Failed", "Incomplete command");
    return command;
}
