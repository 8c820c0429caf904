#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ReportList.h"

// The log list of a camera server: columns "Time", "IP", "Status", "Action", every row inserted at the top,
// banded (even rows on RGB(240, 255, 240), odd rows on white) or all on white. Rows are written from any
// thread.
class ServerLog {
public:
    using RowId = ui::ReportList::RowId;
    static constexpr const char* kOwnAddress = "127.0.0.1";

    explicit ServerLog(bool banded = true);

    ui::ReportList& List() { return list_; }

    // A whole row: the local time, the address, the status and the action.
    RowId AddRow(const std::string& address, const std::string& status, const std::string& action);
    // The row (time, "127.0.0.1", "log", text).
    RowId AddLog(const std::string& text) { return AddRow(kOwnAddress, "log", text); }
    // The end of a request's row: its status and action in one change.
    void Finish(RowId row, const std::string& status, const std::string& action);

    // Called with the cells of each row when it is added and when it is finished (headless: printed).
    void OnRow(std::function<void(const std::vector<std::string>& cells)> printed);

private:
    void Printed(RowId row);
    ui::ReportList list_;
    std::mutex printMutex_;
    std::function<void(const std::vector<std::string>&)> printed_;
};

// A row's cells as one line of a headless server's output: "Time | IP | Status | Action".
std::string PrintedRow(const std::vector<std::string>& cells);

// printf-style formatting of the servers' texts.
template <typename... Args>
std::string FormatText(const char* format, Args... args) {
    char text[2048];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}
