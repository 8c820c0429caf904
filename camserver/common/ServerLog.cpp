/*
 * Keeps the server's log list and prints rows to the OnRow callback. AddRow folds a row that
 * repeats the previous AddRow row under foldMutex_, so request rows in between do not break the
 * fold. Request rows are inserted and later finished by id. A row that has dropped out of the list
 * is printed from the given cells.
 */
#include "camserver/common/ServerLog.h"

#include <climits>
#include <ctime>

#include "platform/win/FormatText.h"

namespace {

std::string LocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    // The eight characters of "HH:MM:SS" and a terminating null fit in the 16-byte buffer.
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace

ServerLog::ServerLog(bool banded)
    : list_({"Time", "IP", "Status", "Action"},
            {banded ? ui::Rgb(240, 255, 240) : ui::Rgb(255, 255, 255), ui::Rgb(255, 255, 255)}, kMaxRows) {}

ServerLog::RowId ServerLog::AddRow(const std::string& address, const std::string& status,
                                   const std::string& action) {
    std::lock_guard lock(foldMutex_);
    // A folded row that has left the list is started again.
    if (last_.times > 0 && last_.address == address && last_.status == status && last_.action == action &&
        last_.times < INT_MAX &&
        list_.SetCells(last_.row, {{0, LocalTime()},
                                   {3, win::FormatText("%s (%d times)", action.c_str(), last_.times + 1)}})) {
        ++last_.times;
        // Prints only when times is a power of two: 2, 4 and 8 print, while 3, 5, 6 and 7 only
        // update the list.
        if ((last_.times & (last_.times - 1)) == 0) Printed(last_.row);
        return last_.row;
    }
    // A different row, or a repeat that could not be folded, restarts the fold at one occurrence.
    last_ = {list_.InsertRow({LocalTime(), address, status, action}), address, status, action, 1};
    Printed(last_.row);
    return last_.row;
}

ServerLog::RowId ServerLog::AddRequestRow(const std::string& peer) {
    const RowId row = list_.InsertRow({LocalTime(), peer, "Acquiring", ""});
    Printed(row);
    return row;
}

void ServerLog::Finish(RowId row, const std::string& peer, const std::string& status,
                       const std::string& action) {
    // SetCells fails once the row has dropped out of the list, and the finish is then printed as a
    // new line with the current time.
    if (list_.SetCells(row, {{2, status}, {3, action}})) {
        Printed(row);
    } else {
        Print({LocalTime(), peer, status, action});
    }
}

void ServerLog::OnRow(std::function<void(const std::vector<std::string>&)> printed) {
    std::lock_guard lock(printMutex_);
    printed_ = std::move(printed);
}

void ServerLog::Printed(RowId row) {
    // A row that is already gone from the list prints nothing here.
    if (auto cells = list_.GetRowById(row)) Print(*cells);
}

void ServerLog::Print(const std::vector<std::string>& cells) {
    std::lock_guard lock(printMutex_);
    if (printed_) printed_(cells);
}

std::string PrintedRow(const std::vector<std::string>& cells) {
    std::string line;
    for (const std::string& cell : cells) line += (line.empty() ? "" : " | ") + cell;
    return line;
}
