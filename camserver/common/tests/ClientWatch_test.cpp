#include "camserver/common/ClientWatch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;

// A client's connection (the server's end and the client's) and a clock the test moves.
struct Watched {
    Watched() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        server = platform::TcpSocket(fds[0]);
        client = platform::TcpSocket(fds[1]);
    }
    ClientWatch::SteadyClock Clock() {
        return [this] { return now; };
    }
    platform::TcpSocket server, client;
    Clock::time_point now{std::chrono::seconds(1000)};
};

struct WaitCase {
    int32_t exposureMs;
    std::chrono::milliseconds elapsed;
    bool gone;
};

class ClientWaits : public testing::TestWithParam<WaitCase> {};

// The client waits for the command's exposure plus the margin from the command's arrival; a negative
// exposure counts as none.
TEST_P(ClientWaits, UntilTheExposureAndTheMarginHavePassed) {
    const WaitCase& c = GetParam();
    Watched w;
    const Clock::time_point arrived = w.now;
    ClientWatch watch(w.server, arrived, c.exposureMs, std::chrono::milliseconds(10000), w.Clock());
    w.now = arrived + c.elapsed;
    EXPECT_EQ(watch.HasGone(), c.gone);
    EXPECT_EQ(watch.Why(), c.gone ? "gave up waiting" : "");
}

INSTANTIATE_TEST_SUITE_P(Deadlines, ClientWaits,
                         testing::Values(WaitCase{0, std::chrono::milliseconds(0), false},
                                         WaitCase{0, std::chrono::milliseconds(10000), false},
                                         WaitCase{0, std::chrono::milliseconds(10001), true},
                                         WaitCase{5000, std::chrono::milliseconds(15000), false},
                                         WaitCase{5000, std::chrono::milliseconds(15001), true},
                                         WaitCase{-5000, std::chrono::milliseconds(10001), true}));

// The deadline counts from the command's arrival, not from the watch's making: a request that waited in the
// queue has used its client's time.
TEST(ClientWatch, TheWaitCountsFromTheArrival) {
    Watched w;
    ClientWatch watch(w.server, w.now - std::chrono::seconds(11), 0, std::chrono::seconds(10), w.Clock());
    EXPECT_TRUE(watch.HasGone());
}

TEST(ClientWatch, AClientThatClosedHasGoneBeforeItsDeadline) {
    Watched w;
    ClientWatch watch(w.server, w.now, 1000, std::chrono::seconds(10), w.Clock());
    EXPECT_FALSE(watch.HasGone());
    EXPECT_TRUE(w.client.close());
    EXPECT_TRUE(watch.HasGone());
    EXPECT_EQ(watch.Why(), "closed its connection");
}

TEST(ClientWatch, BytesFromAClientThatStillWaitsAreNoSignOfLeaving) {
    Watched w;
    ClientWatch watch(w.server, w.now, 1000, std::chrono::seconds(10), w.Clock());
    ASSERT_TRUE(w.client.sendAll("abcd", 4));
    EXPECT_FALSE(watch.HasGone());
}

TEST(ClientWatch, WithoutAClockTheSteadyClockCounts) {
    Watched w;
    ClientWatch waiting(w.server, Clock::now(), 0, std::chrono::hours(1), nullptr);
    EXPECT_FALSE(waiting.HasGone());
    ClientWatch late(w.server, Clock::now() - std::chrono::hours(2), 0, std::chrono::hours(1), nullptr);
    EXPECT_TRUE(late.HasGone());
}

}  // namespace
