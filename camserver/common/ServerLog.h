#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ReportList.h"

// The log list of a camera server: columns "Time", "IP", "Status", "Action", every row inserted at the top,
// banded (even rows on RGB(240, 255, 240), odd rows on white) or all on white. Rows are written from any
// thread. The list keeps the newest kMaxRows rows; every row, also one that has left the list, is printed
// (OnRow), so that the headless output keeps the whole record.
class ServerLog {
public:
    using RowId = ui::ReportList::RowId;
    static constexpr const char* kOwnAddress = "127.0.0.1";
    static constexpr size_t kMaxRows = 5000;

    explicit ServerLog(bool banded = true);

    ui::ReportList& List() { return list_; }

    // A whole row: the local time, the address, the status and the action. A row equal to the last one
    // added here (request rows between them do not count) is folded into it: that row takes the new time
    // and the count, "<action> (<n> times)", and is printed again only at 2, 4, 8, ... times, so that a peer
    // failing on every request cannot flood the log.
    RowId AddRow(const std::string& address, const std::string& status, const std::string& action);
    // The row (time, peer, "Acquiring", "") that a request finishes later; never folded.
    RowId AddRequestRow(const std::string& peer);
    // The row (time, "127.0.0.1", "log", text).
    RowId AddLog(const std::string& text) { return AddRow(kOwnAddress, "log", text); }
    // The end of a request's row: its status and action in one change; a row that has left the list is
    // printed with the time of its end and the peer.
    void Finish(RowId row, const std::string& peer, const std::string& status, const std::string& action);

    // Called with the cells of each row when it is added and when it is finished (headless: printed).
    void OnRow(std::function<void(const std::vector<std::string>& cells)> printed);

private:
    // The last row AddRow inserted, and how often it has been added.
    struct Folded {
        RowId row = 0;
        std::string address, status, action;
        int times = 0;
    };

    void Printed(RowId row);
    void Print(const std::vector<std::string>& cells);
    ui::ReportList list_;
    std::mutex foldMutex_;
    Folded last_;  // guarded by foldMutex_
    std::mutex printMutex_;
    std::function<void(const std::vector<std::string>&)> printed_;
};

// A row's cells as one line of a headless server's output: "Time | IP | Status | Action".
std::string PrintedRow(const std::vector<std::string>& cells);
