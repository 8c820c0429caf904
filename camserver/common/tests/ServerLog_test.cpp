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
    log.Finish(request, "Success", "done");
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
            log.Finish(row, "Success", who + std::to_string(i));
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
        if (i % 10 == 0) log.Finish(log.AddRequestRow("10.0.0.5"), "Failed", "Acquire");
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

}  // namespace
