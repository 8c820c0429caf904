// The camera host's classes to clients it must not serve: a thousand connections of another user get
// their refusal without a thread each, and a second host of the namespace says that it serves nothing.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/com/Protocol.h"
#include "platform/com/Socket.h"
#include "platform/com/Wire.h"
#include "plugin/interfaces/IK2Camera.h"
#include "testsupport/RunningHost.h"

namespace {

using marlccd_test::RunningHost;

constexpr int kForeignConnections = 1000;

std::size_t ThreadsOf(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(tasks), std::filesystem::directory_iterator()));
}

// Another user's process: connects `count` times to the K2Camera class, asks each time for an object and
// reads the answer, keeps every connection open, then reports how many answers were "access denied" and
// waits to be told to end.
pid_t StartForeignClients(int count, int control, int report) {
    const pid_t child = fork();
    if (child != 0) return child;
    const rlimit files{static_cast<rlim_t>(count) + 64, static_cast<rlim_t>(count) + 64};
    if (setrlimit(RLIMIT_NOFILE, &files) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    com::Writer request;
    request.value(com::kOpCreate);
    request.guid(IID_IUnknown);
    std::vector<int> connections;
    int denied = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = com::connectTo(com::classSocketName(CLSID_K2Camera));
        if (fd < 0) break;
        connections.push_back(fd);
        com::sendMessage(fd, request.buffer());  // the refusal may come before the request goes
        com::Buffer reply;
        HRESULT hr = S_OK;
        if (com::receiveMessage(fd, reply) == com::Transfer::done && com::Reader(reply).value(hr) &&
            hr == E_ACCESSDENIED)
            ++denied;
    }
    if (write(report, &denied, sizeof denied) != sizeof denied) _exit(3);
    char stop = 0;
    _exit(read(control, &stop, 1) == 1 ? 0 : 4);
}

TEST(HostConnectionsTest, AThousandConnectionsOfAnotherUserLeaveTheHostsThreadsBounded) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    RunningHost rig({}, 0);
    ASSERT_EQ(rig.firstLine(), "ready");
    const std::size_t before = ThreadsOf(rig.host().pid());
    int control[2], report[2];
    ASSERT_EQ(pipe(control), 0);
    ASSERT_EQ(pipe(report), 0);
    const pid_t clients = StartForeignClients(kForeignConnections, control[0], report[1]);
    int denied = 0;
    EXPECT_EQ(read(report[0], &denied, sizeof denied), static_cast<ssize_t>(sizeof denied));
    EXPECT_EQ(denied, kForeignConnections);
    // Every connection was answered and is still open on the client's side.
    EXPECT_LE(ThreadsOf(rig.host().pid()), before + 4);
    const char stop = 's';
    EXPECT_EQ(write(control[1], &stop, 1), 1);
    int status = 0;
    waitpid(clients, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const int fd : {control[0], control[1], report[0], report[1]}) close(fd);
}

TEST(HostConnectionsTest, ASecondHostOfTheNamespaceSaysItServesNothing) {
    RunningHost first({}, 0);
    ASSERT_EQ(first.firstLine(), "ready");
    // Its classes are the first host's: the start-up self-test must not find them there.
    RunningHost second({}, 0);
    EXPECT_EQ(second.firstLine(), "MessageBox: Failed to create MarlCCD server.");
}

}  // namespace
