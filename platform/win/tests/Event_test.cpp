/*
 * Tests the event's two reset modes, Thread's start, wait and identifiers, and InterruptibleSleep.
 * Auto-reset tests check that a set event releases exactly one waiter and clears itself, and
 * manual-reset tests check that it releases all waiters and stays set. Waits of 0 ms poll the
 * state without blocking.
 */
#include "platform/win/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/Sleep.h"
#include "platform/win/Thread.h"
#include "testsupport/WaitUntil.h"

namespace {

TEST(Event, AutoResetSignalStaysSetUntilOneWaiterTakesIt) {
    win::Event event;
    // A default event is auto-reset and starts unset.
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.Wait(0));
    // A successful wait on an auto-reset event clears it again.
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(10));
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet) {
    win::Event event(win::EventReset::Manual);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            event.Wait();
            ++released;
        });
    }
    event.Set();
    for (auto& w : waiters) w.join();
    EXPECT_EQ(released, 4);
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, AutoResetReleasesOneWaiterPerSignal) {
    win::Event event;
    constexpr int kWaiters = 6;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            event.Wait();
            ++released;
        });
    }
    for (int signal = 1; signal < kWaiters; ++signal) {
        event.Set();
        // After the n-th Set exactly n waiters have woken; WaitUntil polls until that count is
        // reached.
        EXPECT_TRUE(WaitUntil([&] { return released.load() >= signal; }));
    }
    // One waiter is left blocked; give a wrongly released one the chance to show up.
    win::Sleep(50);
    EXPECT_EQ(released, kWaiters - 1);
    event.Set();
    for (auto& w : waiters) w.join();
    EXPECT_EQ(released, kWaiters);
    // The last Set was taken by the last waiter, which left the event clear.
    EXPECT_FALSE(event.IsSet());
}

TEST(Event, InitiallySetEvent) {
    win::Event event(win::EventReset::Manual, true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
}

TEST(Thread, RunsBodyAndReportsItsEnd) {
    win::Thread thread;
    EXPECT_EQ(thread.Id(), 0u);
    // finished_ starts set, so a handle that never started reports its end at once.
    EXPECT_TRUE(thread.Wait(0));
    win::Event go;
    std::atomic<bool> ran{false};
    ASSERT_TRUE(thread.Start([&] {
        go.Wait();
        ran = true;
    }));
    EXPECT_NE(thread.Id(), 0u);
    // The body is still blocked on go, so the thread has not ended.
    EXPECT_FALSE(thread.Wait(0));
    go.Set();
    EXPECT_TRUE(thread.Wait());
    thread.Join();
    EXPECT_TRUE(ran);
}

TEST(Thread, StartingAgainGivesANewIdentifier) {
    win::Thread thread;
    ASSERT_TRUE(thread.Start([] {}));
    uint32_t first = thread.Id();
    ASSERT_TRUE(thread.Start([] {}));
    // The second Start joins the first thread before taking the next number from the counter.
    EXPECT_NE(thread.Id(), first);
}

TEST(InterruptibleSleep, InterruptEndsASleepAtOnce) {
    win::InterruptibleSleep sleeper;
    EXPECT_TRUE(sleeper.Sleep(1));
    std::atomic<bool> result{true};
    std::thread sleeping([&] { result = sleeper.Sleep(win::kInfinite); });
    sleeper.Interrupt();
    sleeping.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(sleeper.Interrupted());
    // An interrupt stays in force, so even an unlimited sleep returns at once until Rearm.
    EXPECT_FALSE(sleeper.Sleep(win::kInfinite));
    sleeper.Rearm();
    EXPECT_TRUE(sleeper.Sleep(1));
}

}  // namespace
