#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "camserver/common/ServerLog.h"
#include "platform/win/Socket.h"
#include "protocol/CameraCommand.h"

// "Acquire <kind>(%d*%d) -> Exp(%dms)|OffsetXY(%d,%d)|BinXY(%d,%d)": a request's Action with the size the
// camera gave (or its failure codes) and the command's exposure, left, top and binning.
std::string AcquireAction(const char* kind, int32_t width, int32_t height, const CameraCommand& command);

// The row of one request: (time, peer, "Acquiring") at its start, unless the request is quiet, and its
// status and action at its end.
class RequestRow {
public:
    RequestRow(ServerLog& log, const std::string& peer, bool quiet = false);

    void Finish(const char* status, const std::string& action);

    // The request's whole command within the limit; nothing, with the row finished "Failed", "Incomplete
    // command", when it is cut short or late.
    std::optional<CameraCommand> Receive(platform::TcpSocket& connection, std::chrono::milliseconds limit);

private:
    ServerLog& log_;
    std::optional<ServerLog::RowId> row_;
};
