#include <gtest/gtest.h>
#include <sys/socket.h>

#include <vector>

#include "camserver/common/ListenThread.h"
#include "protocol/CameraReply.h"

namespace {

TEST(ListenThread, APortInUseGivesAFailedRowAndEndsTheThread) {
    ServerLog log;
    win::CriticalSection startup;
    platform::TcpListener taken = platform::TcpListener::listen("127.0.0.1", 0);
    ListenThread thread;
    ASSERT_TRUE(thread.Start(log, startup, {"127.0.0.1", taken.port(), false, "Listening on port: %d"},
                             [](platform::TcpSocket&, const std::string&) {}));
    EXPECT_FALSE(thread.WaitReady());
    ASSERT_EQ(log.List().GetCount(), 2);
    EXPECT_EQ(log.List().GetRow(1)->at(3), "Listen thread is created.");
    EXPECT_EQ(log.List().GetRow(0)->at(2), "Failed");
    EXPECT_EQ(log.List().GetRow(0)->at(3), "Cannot listen on port " + std::to_string(taken.port()));
}

TEST(ListenThread, ServesOneConnectionAtATimeWithThePeersAddressAndStopsAConnectionInProgress) {
    ServerLog log;
    win::CriticalSection startup;
    ListenThread thread;
    std::atomic<int> served{0};
    ASSERT_TRUE(thread.Start(log, startup, {"127.0.0.1", 0, true, "Listening on TV port: %d"},
                             [&](platform::TcpSocket& connection, const std::string& peer) {
                                 EXPECT_EQ(peer, "127.0.0.1");
                                 ++served;
                                 // Waits for a command that never comes, until the stop cuts it.
                                 EXPECT_FALSE(ReceiveCommand(connection, std::chrono::minutes(5)));
                             }));
    const auto port = thread.WaitReady();
    ASSERT_TRUE(port);
    EXPECT_EQ(log.List().GetRow(0)->at(3), "Listening on TV port: " + std::to_string(*port));
    platform::TcpSocket client = platform::TcpSocket::connect("127.0.0.1", *port);
    while (served == 0) std::this_thread::yield();
    thread.Stop();
    EXPECT_EQ(served, 1);
}

TEST(ListenThread, ConnectionsArrivingWhileOneIsHeldAreAllAcceptedAndServedAfterIt) {
    ServerLog log;
    win::CriticalSection startup;
    ListenThread thread;
    std::atomic<int> served{0};
    std::atomic<bool> release{false};
    ASSERT_TRUE(thread.Start(log, startup, {"127.0.0.1", 0, true, "Listening on port: %d"},
                             [&](platform::TcpSocket&, const std::string&) {
                                 // The first connection holds the port, as a silent client does.
                                 if (served++ == 0) {
                                     while (!release) std::this_thread::yield();
                                 }
                             }));
    const auto port = thread.WaitReady();
    ASSERT_TRUE(port);
    platform::TcpSocket held = platform::TcpSocket::connect("127.0.0.1", *port);
    ASSERT_TRUE(held.valid());
    while (served == 0) std::this_thread::yield();
    // More clients than a queue of five takes, each connected while the port is held.
    constexpr int kWaiting = 16;
    int connected = 0;
    std::vector<platform::TcpSocket> waiting;
    for (int i = 0; i < kWaiting; ++i) {
        waiting.push_back(platform::TcpSocket::connect("127.0.0.1", *port, std::chrono::seconds(2)));
        connected += waiting.back().valid() ? 1 : 0;
    }
    EXPECT_EQ(connected, kWaiting);
    release = true;
    while (served < 1 + connected) std::this_thread::yield();
    thread.Stop();
    EXPECT_EQ(served, 1 + kWaiting);
}

int BufferOption(int fd, int option) {
    int value = 0;
    socklen_t length = sizeof value;
    ::getsockopt(fd, SOL_SOCKET, option, &value, &length);
    return value;
}

TEST(ListenThread, SetsTheSendBufferAlwaysAndTheReceiveBufferWhenAsked) {
    // What the system makes of the buffer size on a socket of its own.
    platform::TcpListener scratch = platform::TcpListener::listen("127.0.0.1", 0);
    platform::TcpSocket sized = platform::TcpSocket::connect("127.0.0.1", scratch.port());
    ASSERT_TRUE(sized.setBufferSizes(kServerSocketBuffer));
    const int sizedSend = BufferOption(sized.fd(), SO_SNDBUF);
    const int sizedReceive = BufferOption(sized.fd(), SO_RCVBUF);
    for (const bool receiveBuffer : {true, false}) {
        ServerLog log;
        win::CriticalSection startup;
        ListenThread thread;
        std::atomic<int> send{0}, receive{0};
        ListenOptions options{"127.0.0.1", 0, true, "Listening on port: %d"};
        options.receiveBuffer = receiveBuffer;
        ASSERT_TRUE(
            thread.Start(log, startup, options, [&](platform::TcpSocket& connection, const std::string&) {
                receive = BufferOption(connection.fd(), SO_RCVBUF);
                send = BufferOption(connection.fd(), SO_SNDBUF);
            }));
        const auto port = thread.WaitReady();
        ASSERT_TRUE(port);
        platform::TcpSocket client = platform::TcpSocket::connect("127.0.0.1", *port);
        while (send == 0) std::this_thread::yield();
        thread.Stop();
        EXPECT_EQ(send, sizedSend) << receiveBuffer;
        EXPECT_EQ(receive == sizedReceive, receiveBuffer) << receive << " " << sizedReceive;
    }
}

}  // namespace
