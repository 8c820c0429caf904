#include "platform/win/SocketsInFlight.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "testsupport/WaitUntil.h"

namespace {

// Two connected ends of a local stream.
struct SocketPair {
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ours = platform::TcpSocket(fds[0]);
        peer = platform::TcpSocket(fds[1]);
    }
    platform::TcpSocket ours, peer;
};

// True when the peer end reads the end of the stream (its other end was shut down).
bool PeerSeesTheEnd(platform::TcpSocket& peer) {
    uint8_t byte;
    return peer.receiveAll(&byte, 1, platform::DeadlineAfter(std::chrono::minutes(1))) == 0;
}

TEST(SocketsInFlight, AGuardMadeAfterTheShutDownShutsItsSocketAtOnce) {
    platform::SocketsInFlight sockets;
    EXPECT_FALSE(sockets.IsShutDown());
    sockets.ShutDownAll();
    EXPECT_TRUE(sockets.IsShutDown());
    SocketPair pair;
    platform::SocketsInFlight::Guard guard(sockets, pair.ours);
    uint8_t byte = 0;
    EXPECT_FALSE(pair.ours.sendAll(&byte, 1));
    EXPECT_TRUE(PeerSeesTheEnd(pair.peer));
}

TEST(SocketsInFlight, TheShutDownEndsAReceiveInProgressUnderAGuard) {
    platform::SocketsInFlight sockets;
    SocketPair pair;
    platform::SocketsInFlight::Guard guard(sockets, pair.ours);
    std::atomic<bool> receiving{false};
    size_t received = 1;
    std::thread receiver([&] {
        receiving = true;
        uint8_t byte;
        // Nothing ever comes; only the shut down ends the wait.
        received = pair.ours.receiveAll(&byte, 1, platform::DeadlineAfter(std::chrono::hours(1)));
    });
    EXPECT_TRUE(WaitUntil([&] { return receiving.load(); }));
    sockets.ShutDownAll();
    receiver.join();
    EXPECT_EQ(received, 0u);
    EXPECT_TRUE(PeerSeesTheEnd(pair.peer));
}

TEST(SocketsInFlight, ASocketOutOfItsGuardIsLeftAlone) {
    platform::SocketsInFlight sockets;
    SocketPair ended, closed;
    { platform::SocketsInFlight::Guard guard(sockets, ended.ours); }
    {
        platform::SocketsInFlight::Guard guard(sockets, closed.ours);
        EXPECT_TRUE(guard.Close());
        EXPECT_FALSE(closed.ours.valid());
    }
    sockets.ShutDownAll();
    // The socket whose guard ended still carries bytes both ways.
    const uint8_t sent = 42;
    uint8_t got = 0;
    ASSERT_TRUE(ended.ours.sendAll(&sent, 1));
    ASSERT_TRUE(ended.peer.receiveExactly(&got, 1, platform::DeadlineAfter(std::chrono::minutes(1))));
    EXPECT_EQ(got, sent);
    ASSERT_TRUE(ended.peer.sendAll(&sent, 1));
    ASSERT_TRUE(ended.ours.receiveExactly(&got, 1, platform::DeadlineAfter(std::chrono::minutes(1))));
    // The closed one's peer saw the close.
    EXPECT_TRUE(PeerSeesTheEnd(closed.peer));
}

}  // namespace
