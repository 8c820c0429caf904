/*
 * Writes one request's row in the server log: started at construction unless quiet, finished later
 * with status and action; Drop also adds a separate "Dropped" row.
 */
#include "camserver/common/RequestRow.h"

#include "platform/win/FormatText.h"

std::string AcquireAction(const char* kind, int32_t width, int32_t height, const CameraCommand& c) {
    return win::FormatText("Acquire %s(%d*%d) -> Exp(%dms)|OffsetXY(%d,%d)|BinXY(%d,%d)", kind, width, height,
                           c.exposureMs, c.left, c.top, c.binX, c.binY);
}

RequestRow::RequestRow(ServerLog& log, std::string peer, bool quiet) : log_(log), peer_(std::move(peer)) {
    // A quiet request has no row_, so Finish does nothing for it, while Drop still writes its
    // "Dropped" row.
    if (!quiet) row_ = log_.AddRequestRow(peer_);
}

void RequestRow::Finish(const char* status, const std::string& action) {
    if (row_) log_.Finish(*row_, peer_, status, action);
}

void RequestRow::Drop(const ClientWatch& client, const std::string& action) {
    log_.AddRow(peer_, "Dropped", "The client has gone (" + client.Why() + "): nothing is acquired");
    Finish("Failed", action);
}
