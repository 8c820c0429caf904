#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "camserver/common/ClientWatch.h"
#include "camserver/common/ServerLog.h"
#include "protocol/CameraCommand.h"

// "Acquire <kind>(%d*%d) -> Exp(%dms)|OffsetXY(%d,%d)|BinXY(%d,%d)": a request's Action with the size the
// camera gave (or its failure codes) and the command's exposure, left, top and binning.
std::string AcquireAction(const char* kind, int32_t width, int32_t height, const CameraCommand& command);

// The row of one request: (time, peer, "Acquiring") at its start, unless the request is quiet, and its
// status and action at its end.
class RequestRow {
public:
    RequestRow(ServerLog& log, std::string peer, bool quiet = false);

    void Finish(const char* status, const std::string& action);
    // The client has gone before its camera step: the row (peer, "Dropped", "The client has gone (<why>):
    // nothing is acquired"), then this one finished "Failed" with the action.
    void Drop(const ClientWatch& client, const std::string& action);

    const std::string& Peer() const { return peer_; }

private:
    ServerLog& log_;
    std::string peer_;
    std::optional<ServerLog::RowId> row_;
};
