/*
 * Runs CFDfSeries, which on each run sends one set-defocus request for the DefocusSeries entry at
 * Index and then advances Index. SetUp fills the ten entries with -1.0, -0.5 and so on up to 3.5.
 * RunOnce returns the last request the fake recorded.
 */
#include <gtest/gtest.h>

#include <climits>

#include "protocol/ServerAddresses.h"
#include "support/FakeTemFixture.h"
#include "talmera4/core/FDfSeries.h"
#include "talmera4/core/TemClient.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

class DfSeriesTest : public FakeTemFixture {
protected:
    void SetUp() override {
        series_.Init();
        for (int i = 0; i < 10; ++i) series_.DefocusSeries[i] = 0.5f * static_cast<float>(i) - 1.0f;
    }
    TemMessage RunOnce() {
        EXPECT_TRUE(series_.Start());
        EXPECT_TRUE(series_.DoneEvent.Wait(20000));
        return fake_.Requests().back();
    }
    CFDfSeries series_{context_};
};

TEST_F(DfSeriesTest, IndexTable) {
    struct Case {
        int32_t index, entry, next;
    };
    // A negative index starts at entry 0, and a large index wraps by ten: 13 uses entry 3, and
    // INT_MAX uses entry 7 and then moves to 8.
    const Case cases[] = {{0, 0, 1}, {9, 9, 0}, {-3, 0, 1}, {13, 3, 4}, {INT_MAX, INT_MAX % 10, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        series_.Index = c.index;
        const TemMessage sent = RunOnce();
        EXPECT_EQ(sent.command, TEM_SET_DEFOCUS);
        // The entry, negated and divided by 1e6, is the defocus sent: entry 3 (0.5) gives -0.5e-6.
        EXPECT_DOUBLE_EQ(sent.value1, -static_cast<double>(series_.DefocusSeries[c.entry]) / 1e6);
        EXPECT_EQ(sent.flag, 0);
        EXPECT_EQ(series_.Index, c.next);
    }
}

TEST_F(DfSeriesTest, RunsCycleThroughAllTenEntries) {
    // The seven entries not listed are zero, and the eleventh run wraps back to the first entry.
    const float values[10] = {1.0f, 1.5f, 2.0f};
    std::copy(std::begin(values), std::end(values), series_.DefocusSeries);
    series_.Index = 0;
    for (int run = 0; run < 11; ++run) RunOnce();
    const auto requests = fake_.Requests();
    ASSERT_EQ(requests.size(), 11u);
    const double expected[11] = {-1e-6, -1.5e-6, -2e-6, 0, 0, 0, 0, 0, 0, 0, -1e-6};
    for (int i = 0; i < 11; ++i) EXPECT_DOUBLE_EQ(requests[i].value1, expected[i]) << i;
}

TEST_F(DfSeriesTest, NegativeEntryBecomesPositiveOnTheMicroscope) {
    series_.DefocusSeries[0] = -0.5f;
    series_.Index = 0;
    EXPECT_DOUBLE_EQ(RunOnce().value1, 0.5e-6);
}

TEST_F(DfSeriesTest, SettingsRecordIs44BytesAndKeepsTheIndex) {
    series_.Index = 6;
    ASSERT_TRUE(series_.SaveSetting());
    EXPECT_EQ(std::filesystem::file_size(series_.SettingsPath()), 44u);
    CFDfSeries other(context_);
    ASSERT_TRUE(other.LoadSetting());
    EXPECT_EQ(other.Index, 6);
    EXPECT_EQ(other.DefocusSeries[4], 1.0f);
}

}  // namespace
