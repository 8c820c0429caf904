#include "camserver/common/ServerLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

TEST(ServerLog, RowsGoOnTopAndKeepTheirIdsWhilePushedDown) {
    ServerLog log;
    std::vector<std::string> printed;
    log.OnRow([&](const std::vector<std::string>& cells) { printed.push_back(cells[2] + "|" + cells[3]); });
    const auto request = log.AddRequestRow("10.0.0.5");
    log.AddLog("between");
    log.Finish(request, "10.0.0.5", "Success", "done");
    auto& list = log.List();
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetRow(0)->at(3), "between");
    EXPECT_EQ(list.GetRow(0)->at(1), "127.0.0.1");
    EXPECT_EQ(list.GetRow(0)->at(2), "log");
    EXPECT_EQ(list.GetRow(1)->at(1), "10.0.0.5");
    EXPECT_EQ(list.GetRow(1)->at(2), "Success");
    EXPECT_EQ(list.GetRow(1)->at(3), "done");
    EXPECT_EQ(list.GetRow(1)->at(0).size(), 8u);  // "%H:%M:%S"
    EXPECT_EQ(printed, (std::vector<std::string>{"Acquiring|", "log|between", "Success|done"}));
    EXPECT_EQ(list.RowColour(0), ui::Rgb(240, 255, 240));
    EXPECT_EQ(list.RowColour(1), ui::Rgb(255, 255, 255));
    EXPECT_FALSE(list.GetRow(2));
}

TEST(ServerLog, TwoThreadsFinishTheirOwnRows) {
    ServerLog log;
    auto write = [&log](const std::string& who) {
        for (int i = 0; i < 200; ++i) {
            const auto row = log.AddRequestRow(who);
            log.Finish(row, who, "Success", who + std::to_string(i));
        }
    };
    std::thread a(write, "a"), b(write, "b");
    a.join();
    b.join();
    ASSERT_EQ(log.List().GetCount(), 400);
    for (int i = 0; i < 400; ++i) {
        const auto row = *log.List().GetRow(i);
        EXPECT_EQ(row[3].substr(0, 1), row[1]);
    }
}

// A peer that fails on every request cannot flood the log: a row equal to the last one is folded into it
// with a count and printed again only at 2, 4, 8, ... times; request rows between do not end the folding,
// another row does.
TEST(ServerLog, RepeatedRowsAreFoldedWithACount) {
    ServerLog log;
    std::vector<std::string> printed;
    log.OnRow([&](const std::vector<std::string>& cells) { printed.push_back(cells[3]); });
    for (int i = 0; i < 100; ++i) {
        log.AddLog("Cannot create X");
        if (i % 10 == 0) log.Finish(log.AddRequestRow("10.0.0.5"), "10.0.0.5", "Failed", "Acquire");
    }
    auto& list = log.List();
    ASSERT_EQ(list.GetCount(), 11);
    EXPECT_EQ(list.GetRow(10)->at(3), "Cannot create X (100 times)");
    EXPECT_EQ(list.GetRow(10)->at(2), "log");
    const auto shown = std::count_if(printed.begin(), printed.end(), [](const std::string& text) {
        return text.rfind("Cannot create X", 0) == 0;
    });
    EXPECT_EQ(shown, 7);  // 1, 2, 4, 8, 16, 32, 64
    EXPECT_EQ(printed.back(), "Acquire");
    log.AddLog("other");
    log.AddLog("Cannot create X");
    ASSERT_EQ(list.GetCount(), 13);
    EXPECT_EQ(list.GetRow(0)->at(3), "Cannot create X");
    log.AddRow("10.0.0.5", "log", "Cannot create X");  // another peer's row is another row
    EXPECT_EQ(list.GetCount(), 14);
}

// The list keeps the newest rows only, so that a server running for months holds a bounded log; every row is
// still printed, the end of a request whose row has left the list included, and a folded row that has left
// starts again.
TEST(ServerLog, TheListKeepsTheNewestRowsAndEveryRowIsPrinted) {
    ServerLog log;
    std::vector<std::string> printed;
    log.OnRow([&](const std::vector<std::string>& cells) { printed.push_back(cells[1] + "|" + cells[3]); });
    const auto request = log.AddRequestRow("10.0.0.5");
    constexpr int kMore = static_cast<int>(ServerLog::kMaxRows) + 10;
    for (int i = 0; i < kMore; ++i) log.AddLog("row " + std::to_string(i));
    auto& list = log.List();
    ASSERT_EQ(list.GetCount(), static_cast<int>(ServerLog::kMaxRows));
    EXPECT_EQ(list.GetRow(0)->at(3), "row " + std::to_string(kMore - 1));
    EXPECT_EQ(list.GetRow(static_cast<int>(ServerLog::kMaxRows) - 1)->at(3),
              "row " + std::to_string(kMore - static_cast<int>(ServerLog::kMaxRows)));
    log.Finish(request, "10.0.0.5", "Success", "Acquire Image(10*10)");
    EXPECT_EQ(printed.back(), "10.0.0.5|Acquire Image(10*10)");
    EXPECT_EQ(printed.size(), static_cast<size_t>(kMore) + 2);
    // Request rows do not end a folding, but they may push the folded row out of the list.
    log.AddLog("repeated");
    log.AddLog("repeated");
    EXPECT_EQ(list.GetRow(0)->at(3), "repeated (2 times)");
    for (size_t i = 0; i < ServerLog::kMaxRows; ++i) log.AddRequestRow("10.0.0.6");
    log.AddLog("repeated");
    EXPECT_EQ(list.GetRow(0)->at(3), "repeated");
}

}  // namespace
