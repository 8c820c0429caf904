/*
 * Formats a request's Action text and joins row cells into one output line.
 */
#include "camserver/common/RequestRows.h"

#include "camserver/common/ServerLog.h"

std::string AcquireAction(const char* kind, int32_t width, int32_t height, const CameraCommand& c) {
    return FormatText("Acquire %s(%d*%d) -> Exp(%dms)|OffsetXY(%d,%d)|BinXY(%d,%d)", kind, width, height,
                      c.exposureMs, c.left, c.top, c.binX, c.binY);
}

std::string PrintedRow(const std::vector<std::string>& cells) {
    std::string line;
    // Cells "a", "b", "c" give "a | b | c"; an empty leading cell leaves line empty, so the next
    // cell gets no separator.
    for (const std::string& cell : cells) line += (line.empty() ? "" : " | ") + cell;
    return line;
}
