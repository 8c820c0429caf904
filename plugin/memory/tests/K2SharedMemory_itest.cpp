/*
 * Checks the writer across two processes. The parent creates the mapping and the DataReady event
 * as the camera server would. A forked child opens, fills, signals and closes through the
 * process-wide writer. The parent waits on the event and then reads the last float of the payload.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "plugin/interfaces/SharedImageHeader.h"
#include "plugin/memory/K2SharedMemory.h"
#include "testsupport/SharedMemoryTestNamespace.h"

namespace {

TEST(K2SharedMemoryAcrossProcessesTest, WriterProcessFillsTheClientsMemoryAndSetsTheEvent) {
    constexpr std::uint64_t bytes = 512 * 512 * 4;
    auto memory = win::SharedMemory::create(kSharedImageMemoryName, bytes + 1024);
    auto dataReady = win::NamedEvent::create(kDataReadyEventName, win::NamedEvent::Reset::Manual, false);
    ASSERT_TRUE(memory && dataReady);
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<float> image(512 * 512, 7.5f);
        auto& writer = K2SharedMemory::Instance();
        // _exit ends the child without running the test framework's or static objects' teardown in
        // its forked copy; exit status 1 tells the parent that Open failed.
        if (!writer.Open(bytes)) _exit(1);
        writer.WriteData(image.data(), bytes);
        writer.SignalDataReady();
        writer.Close();
        _exit(0);
    }
    EXPECT_TRUE(dataReady->wait(win::NamedEvent::kInfinite));
    int status = 0;
    waitpid(pid, &status, 0);
    // The event can be set before the child has finished, so the exit status is read only after
    // waitpid.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    float last;
    // The last payload float sits at 1024 + bytes - 4, so it is there only if the whole payload
    // was copied.
    std::memcpy(&last, memory->data() + 1024 + bytes - 4, 4);
    EXPECT_EQ(last, 7.5f);
}

}  // namespace
