// Only processes of the server's own user may connect objects of its local-server classes, and a client
// sends nothing to a server of another user.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "helpers/TestObjects.h"
#include "platform/com/CallDeadline.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ProxyManager.h"
#include "platform/com/Socket.h"

namespace {

TEST(PeerUserTest, BothEndsOfALocalConnectionRunAsThisUser) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    EXPECT_TRUE(com::peerIsSameUser(ends[0]));
    EXPECT_TRUE(com::peerIsSameUser(ends[1]));
    close(ends[0]);
    close(ends[1]);
    EXPECT_FALSE(com::peerIsSameUser(ends[0]));  // not a connection any more
}

TEST(PeerUserTest, APeerOfAnotherUserIsRefusedWithAccessDenied) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    auto* factory = com::ClassFactory<Counter>::create();
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_Counter, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    const int aliveBefore = Counter::alive.load();
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        void* object = nullptr;
        const HRESULT hr = com::connectObject(CLSID_Counter, IID_ICounter, &object);
        _exit(hr == E_ACCESSDENIED && object == nullptr ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Counter::alive.load(), aliveBefore);  // no object was made for the stranger
    // The server's own user still gets objects.
    void* object = nullptr;
    ASSERT_EQ(com::connectObject(CLSID_Counter, IID_ICounter, &object), S_OK);
    static_cast<ICounter*>(object)->Release();
    CoRevokeClassObject(cookie);
    factory->Release();
    CoUninitialize();
}

// A process of another user that took the class's socket name first: it counts the bytes of every
// connection until it is told to stop, and reports the count.
pid_t StartImpostor(int control, int report) {
    const pid_t child = fork();
    if (child != 0) return child;
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const int listener = com::listenOn(com::classSocketName(CLSID_Counter));
    if (listener < 0) _exit(3);
    const char ready = 'r';
    if (write(report, &ready, 1) != 1) _exit(4);
    std::uint64_t received = 0;
    for (;;) {
        pollfd ends[2] = {{listener, POLLIN, 0}, {control, POLLIN, 0}};
        if (poll(ends, 2, -1) < 0) continue;
        if (ends[1].revents != 0) break;
        const int connection = accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        char bytes[4096];
        for (ssize_t got; (got = read(connection, bytes, sizeof bytes)) > 0;) received += got;
        close(connection);
    }
    _exit(write(report, &received, sizeof received) == sizeof received ? 0 : 5);
}

TEST(PeerUserTest, AClientSendsNothingToAServerOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
    int control[2], report[2];
    ASSERT_EQ(pipe(control), 0);
    ASSERT_EQ(pipe(report), 0);
    const pid_t impostor = StartImpostor(control[0], report[1]);
    char ready = 0;
    ASSERT_EQ(read(report[0], &ready, 1), 1);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    void* object = nullptr;
    {
        const com::CallTimeout limit(std::chrono::seconds(2));  // an old client would wait for its answer
        EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_LOCAL_SERVER, IID_ICounter, &object),
                  E_ACCESSDENIED);
    }
    EXPECT_EQ(object, nullptr);
    CoUninitialize();
    const char stop = 's';
    ASSERT_EQ(write(control[1], &stop, 1), 1);
    std::uint64_t received = ~0ull;
    EXPECT_EQ(read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
    EXPECT_EQ(received, 0u) << "the activation request went to the other user's process";
    int status = 0;
    waitpid(impostor, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const int fd : {control[0], control[1], report[0], report[1]}) close(fd);
}

}  // namespace
