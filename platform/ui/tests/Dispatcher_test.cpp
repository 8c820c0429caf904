/*
 * Tests the dispatcher that runs work on one user-interface thread. Post queues work for
 * RunPending on the bound thread. Send blocks until its work has run there, or runs it at once
 * when called there. Stop releases blocked senders and drops later work. Serve runs queued work
 * and then, on the bound thread only, the event pump.
 */
#include "platform/ui/Dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/WaitUntil.h"

namespace {

TEST(Dispatcher, PostedWorkRunsOnTheUiThreadInOrder) {
    ui::Dispatcher dispatcher;
    dispatcher.BindToCurrentThread();
    std::vector<int> order;
    std::thread worker([&] {
        // Posting from another thread only queues the work. Nothing runs until the bound thread
        // calls RunPending.
        for (int i = 0; i < 3; ++i) dispatcher.Post([&, i] { order.push_back(i); });
    });
    worker.join();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(dispatcher.RunPending(), 3u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(Dispatcher, SendWaitsForTheUiThreadAndRunsDirectlyThere) {
    ui::Dispatcher dispatcher;
    std::thread ui([&] { dispatcher.Run(); });
    std::atomic<bool> onUiThread{false};
    // The loop retries Send while it returns false, which covers the time before the thread has
    // entered Run.
    while (!dispatcher.Send([&] { onUiThread = dispatcher.IsUiThread(); })) {
    }
    EXPECT_TRUE(onUiThread);
    bool nested = false;
    // A Send made on the UI thread runs its work directly, so the nested Send does not wait on
    // itself.
    EXPECT_TRUE(dispatcher.Send([&] { dispatcher.Send([&] { nested = true; }); }));
    EXPECT_TRUE(nested);
    dispatcher.Stop();
    ui.join();
}

TEST(Dispatcher, StopReleasesWaitingSendersAndDropsLaterWork) {
    ui::Dispatcher dispatcher;
    dispatcher.BindToCurrentThread();
    std::atomic<int> result{-1};
    std::atomic<bool> queued{false};
    // The wakeup shows that the sender's work is queued, so the Stop below comes while Send is
    // blocked.
    dispatcher.SetWakeup([&] { queued = true; });
    std::thread sender([&] { result = dispatcher.Send([] {}) ? 1 : 0; });
    EXPECT_TRUE(WaitUntil([&] { return queued.load(); }));
    dispatcher.Stop();
    sender.join();
    EXPECT_EQ(result, 0);
    bool ran = false;
    dispatcher.Post([&] { ran = true; });
    // Work posted after Stop is dropped, and RunPending runs nothing.
    EXPECT_EQ(dispatcher.RunPending(), 0u);
    EXPECT_FALSE(ran);
}

TEST(Dispatcher, WakeupIsCalledForEveryPost) {
    ui::Dispatcher dispatcher;
    std::atomic<int> wakeups{0};
    dispatcher.SetWakeup([&] { ++wakeups; });
    dispatcher.Post([] {});
    dispatcher.Post([] {});
    EXPECT_EQ(wakeups, 2);
}

TEST(Dispatcher, WorkPostedByRunningWorkWaitsForTheNextCall) {
    // A chain in which each link posts the next (runs of a queue) must not hold the window's loop.
    ui::Dispatcher dispatcher;
    dispatcher.BindToCurrentThread();
    int links = 0;
    std::function<void()> link = [&] {
        // Each link posts the next while RunPending is running. That new work waits for the
        // following call, so each call runs exactly one link.
        if (++links < 3) dispatcher.Post(link);
    };
    dispatcher.Post(link);
    EXPECT_EQ(dispatcher.RunPending(), 1u);
    EXPECT_EQ(links, 1);
    EXPECT_EQ(dispatcher.RunPending(), 1u);
    EXPECT_EQ(dispatcher.RunPending(), 1u);
    EXPECT_EQ(links, 3);
    EXPECT_EQ(dispatcher.RunPending(), 0u);
}

}  // namespace

TEST(Dispatcher, ServeRunsTheQueuedWorkThenThePumpOnTheUiThreadOnly) {
    ui::Dispatcher dispatcher;
    std::vector<std::string> order;
    dispatcher.Post([&] { order.push_back("work"); });
    dispatcher.SetEventPump([&] { order.push_back("pump"); });
    // No thread is bound yet, so Serve on this thread runs the queued work but not the pump.
    std::thread other([&] { dispatcher.Serve(); });
    other.join();
    EXPECT_EQ(order, std::vector<std::string>{"work"}) << "the pump runs on the user-interface thread only";

    dispatcher.BindToCurrentThread();
    dispatcher.Post([&] { order.push_back("work"); });
    // Serve returns how many pieces of work it ran, here one, and then calls the pump.
    EXPECT_EQ(dispatcher.Serve(), 1u);
    EXPECT_EQ(order, (std::vector<std::string>{"work", "work", "pump"}));

    dispatcher.SetEventPump(nullptr);
    // With no pump and nothing queued, Serve does nothing.
    EXPECT_EQ(dispatcher.Serve(), 0u);
    EXPECT_EQ(order.size(), 3u);
}
