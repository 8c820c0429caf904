#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "SharedMemoryTestNamespace.h"
#include "platform/win/NamedEvent.h"
#include "platform/win/SharedMemory.h"

namespace {

using win::NamedEvent;

// Runs `child` in a forked process and returns its exit code.
template <class F>
int inChild(F child) {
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
        const bool ok = r && a && r->wait(NamedEvent::kInfinite);
        if (ok) a->set();
        _exit(ok ? 0 : 1);
    }
    ready->set();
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
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    event->set();
    EXPECT_TRUE(event->wait(0));
}

TEST(SharedMemoryAcrossProcessesTest, ChildWritesWhatParentReads) {
    auto memory = win::SharedMemory::create("Global\\Across", 1 << 20);
    ASSERT_TRUE(memory);
    EXPECT_EQ(inChild([] {
                  auto view = win::SharedMemory::open("Global\\Across");
                  if (!view || view->size() != (1u << 20)) return 1;
                  std::memcpy(view->data() + (1 << 20) - 5, "done", 5);
                  return 0;
              }),
              0);
    EXPECT_STREQ(reinterpret_cast<const char*>(memory->data() + (1 << 20) - 5), "done");
}

}  // namespace
