/*
 * Checks named events and shared memory across processes created with fork. An event set in the
 * parent wakes a child, which answers on a second event. A child killed while waiting leaves the
 * event usable, and bytes a child writes into a mapping are seen by the parent. Objects of a
 * process that exited without closing them keep their files, yet the next create of that name
 * starts fresh. A stale name is refused by open, while one held by a live process is shared. The
 * test-namespace header keeps these names apart from other test processes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/win/NamedEvent.h"
#include "platform/win/SharedMemory.h"
#include "platform/win/SharedMemoryName.h"
#include "testsupport/SharedMemoryTestNamespace.h"
#include "testsupport/WaitUntil.h"

namespace {

using win::NamedEvent;

// Runs `child` in a forked process and returns its exit code.
template <class F>
int inChild(F child) {
    // The child's return value becomes its exit status through _exit, which runs no destructors. A
    // child that did not exit normally is reported as 255.
    const pid_t pid = fork();
    if (pid == 0) _exit(child());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(NamedEventAcrossProcessesTest, EventSetInOneProcessIsSeenInAnother) {
    auto ready = NamedEvent::create("Ready", NamedEvent::Reset::Manual, false);
    auto answer = NamedEvent::create("Answer", NamedEvent::Reset::Auto, false);
    ASSERT_TRUE(ready && answer);
    const pid_t pid = fork();
    if (pid == 0) {
        auto r = NamedEvent::open("Ready");
        auto a = NamedEvent::open("Answer");
        // The child answers only after it sees Ready, so Answer cannot be set before the parent's
        // set.
        const bool ok = r && a && r->wait(NamedEvent::kInfinite);
        if (ok) a->set();
        _exit(ok ? 0 : 1);
    }
    ready->set();
    // Answer is auto reset and starts unset, so this returns only once the child has set it.
    EXPECT_TRUE(answer->wait(NamedEvent::kInfinite));
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(NamedEventAcrossProcessesTest, HolderKilledWhileWaitingLeavesEventUsable) {
    auto event = NamedEvent::create("Killed", NamedEvent::Reset::Manual, false);
    ASSERT_TRUE(event);
    const pid_t pid = fork();
    if (pid == 0) {
        auto mine = NamedEvent::open("Killed");
        mine->wait(NamedEvent::kInfinite);
        _exit(0);
    }
    // The child may be killed before, during or after its wait. In every case the event must still
    // be settable and waitable afterwards.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    event->set();
    // wait(0) polls without blocking. The manual reset event stays set after the set above.
    EXPECT_TRUE(event->wait(0));
}

TEST(SharedMemoryAcrossProcessesTest, ChildWritesWhatParentReads) {
    auto memory = win::SharedMemory::create("Global\\Across", 1 << 20);
    ASSERT_TRUE(memory);
    EXPECT_EQ(inChild([] {
                  auto view = win::SharedMemory::open("Global\\Across");
                  if (!view || view->size() != (1u << 20)) return 1;
                  // The five bytes are "done" plus its NUL, written at the very end of the 1 MiB
                  // mapping so the full size is checked.
                  std::memcpy(view->data() + (1 << 20) - 5, "done", 5);
                  return 0;
              }),
              0);
    EXPECT_STREQ(reinterpret_cast<const char*>(memory->data() + (1 << 20) - 5), "done");
}

// A process killed before it closes its objects leaves their files behind; like a Windows object whose last
// handle went, they are gone for everyone after it.
TEST(SharedMemoryAcrossProcessesTest, ObjectsOfAKilledProcessAreGoneForTheNextCreator) {
    EXPECT_EQ(inChild([]() -> int {
                  auto memory = win::SharedMemory::create("Left", 2048);
                  auto event = NamedEvent::create("Left", NamedEvent::Reset::Manual, true);
                  if (memory) memory->data()[0] = std::byte{7};
                  // Because nothing is closed, the event's and mapping's files stay, as they would
                  // after a kill.
                  _exit(memory && event ? 0 : 1);  // no destructor runs
              }),
              0);
    for (const char* kind : {"map", "event"}) {
        const auto path = win::sharedObjectPath(kind, "Left");
        ASSERT_TRUE(path);
        EXPECT_EQ(access(path->c_str(), F_OK), 0) << kind << " left behind";
    }
    // Although its file exists, the name cannot be opened. A create then reports that the event
    // did not exist, and it starts unset.
    EXPECT_FALSE(NamedEvent::open("Left"));
    bool existed = true;
    auto event = NamedEvent::create("Left", NamedEvent::Reset::Manual, false, &existed);
    ASSERT_TRUE(event);
    EXPECT_FALSE(existed);
    EXPECT_FALSE(event->wait(0));
    existed = true;
    // The new mapping takes its own 5000-byte size rather than the dead one's 2048, and byte 0 is
    // zero even though the child wrote 7 there.
    auto memory = win::SharedMemory::create("Left", 5000, &existed);
    ASSERT_TRUE(memory);
    EXPECT_FALSE(existed);
    EXPECT_EQ(memory->size(), 5000u);
    EXPECT_EQ(memory->data()[0], std::byte{0});
}

TEST(SharedMemoryAcrossProcessesTest, AStaleNameIsNotOpenedAndALiveOneIsShared) {
    // The child creates Stale and exits, so its mapping is left with no live holder.
    EXPECT_EQ(inChild([]() -> int { _exit(win::SharedMemory::create("Stale", 64) ? 0 : 1); }), 0);
    EXPECT_FALSE(win::SharedMemory::open("Stale"));
    // A second open also fails, because the stale file is no longer there to find.
    EXPECT_FALSE(win::SharedMemory::open("Stale"));  // and its file was removed
    const auto path = win::sharedObjectPath("map", "Stale");
    EXPECT_NE(access(path->c_str(), F_OK), 0);

    // The pipe acts as a gate: the child blocks on read until the parent closes the write end, and
    // it keeps Held alive meanwhile.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        // The child must drop its own write end, or its read would never see end of file when the
        // parent closes its end.
        close(gate[1]);
        auto memory = win::SharedMemory::create("Held", 64);
        char c;
        if (memory) [[maybe_unused]]
            auto n = read(gate[0], &c, 1);  // holds it until the parent is done
        _exit(0);
    }
    close(gate[0]);
    // The test waits for the child's map file so that the create below finds a live creator.
    ASSERT_TRUE(WaitUntil([] { return access(win::sharedObjectPath("map", "Held")->c_str(), F_OK) == 0; }));
    bool existed = false;
    // A live holder's mapping is joined, so existed is true and the size stays at the holder's 64
    // bytes instead of 5000.
    auto shared = win::SharedMemory::create("Held", 5000, &existed);
    ASSERT_TRUE(shared);
    EXPECT_TRUE(existed);
    EXPECT_EQ(shared->size(), 64u);
    EXPECT_TRUE(win::SharedMemory::open("Held"));
    // Closing the write end gives the child end of file, which lets it exit.
    close(gate[1]);
    waitpid(holder, nullptr, 0);
}

}  // namespace
