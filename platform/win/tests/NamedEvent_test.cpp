/*
 * Unit tests of win::NamedEvent within one process. A manual reset event stays set until reset,
 * and an auto reset event lets one wait through per set. A second create of a name joins the first
 * event and keeps its mode and state. The event ends with its last holder, and a wait wakes when
 * another thread sets it.
 */
#include "platform/win/NamedEvent.h"

#include <gtest/gtest.h>

#include <thread>

#include "testsupport/SharedMemoryTestNamespace.h"

namespace {

using win::NamedEvent;

TEST(NamedEventTest, ManualResetStaysSetUntilReset) {
    auto event = NamedEvent::create("Manual", NamedEvent::Reset::Manual, false);
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->wait(0));
    event->set();
    EXPECT_TRUE(event->wait(0));
    EXPECT_TRUE(event->wait(0));
    event->reset();
    // After the reset, a 10 ms wait times out.
    EXPECT_FALSE(event->wait(10));
}

TEST(NamedEventTest, AutoResetReleasesOneWaitPerSet) {
    auto event = NamedEvent::create("Auto", NamedEvent::Reset::Auto, true);
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->wait(0));
    EXPECT_FALSE(event->wait(0));
    event->set();
    event->set();
    EXPECT_TRUE(event->wait(0));
    EXPECT_FALSE(event->wait(0));
    // Two sets in a row release only one wait, yet setCount counts both calls and not the initial
    // signaled state.
    EXPECT_EQ(event->setCount(), 2u);
}

TEST(NamedEventTest, SecondCreateOpensTheSameEvent) {
    auto first = NamedEvent::create("Shared", NamedEvent::Reset::Manual, false);
    bool existed = false;
    auto second = NamedEvent::create("Shared", NamedEvent::Reset::Auto, true, &existed);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(existed);
    // The second create's Auto mode and true initial state are ignored.
    EXPECT_FALSE(second->wait(0));  // the first creator's state holds
    first->set();
    EXPECT_TRUE(second->wait(0));
    EXPECT_TRUE(second->wait(0));  // still manual reset
}

TEST(NamedEventTest, EventEndsWithItsLastHolder) {
    EXPECT_FALSE(NamedEvent::open("Gone"));
    auto event = NamedEvent::create("Gone", NamedEvent::Reset::Manual, true);
    auto other = NamedEvent::open("Gone");
    ASSERT_TRUE(event && other);
    // Dropping the creator leaves the event alive for other. Dropping other ends it, so a new
    // create starts from its own unset state.
    event.reset();
    EXPECT_TRUE(other->wait(0));
    other.reset();
    EXPECT_FALSE(NamedEvent::open("Gone"));
    auto fresh = NamedEvent::create("Gone", NamedEvent::Reset::Manual, false);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->wait(0));
}

TEST(NamedEventTest, WaitWakesWhenAnotherThreadSets) {
    auto event = NamedEvent::create("Wake", NamedEvent::Reset::Auto, false);
    ASSERT_TRUE(event);
    std::thread setter([&] {
        auto mine = NamedEvent::open("Wake");
        mine->set();
    });
    EXPECT_TRUE(event->wait(NamedEvent::kInfinite));
    setter.join();
}

}  // namespace
