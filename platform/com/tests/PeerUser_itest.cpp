// Only processes of the server's own user may connect objects of its local-server classes.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers/TestObjects.h"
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

}  // namespace
