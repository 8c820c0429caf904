#include <gtest/gtest.h>
#include <sys/socket.h>

#include <vector>

#include "camserver/common/ListenThread.h"
#include "platform/win/Event.h"
#include "protocol/CameraReply.h"
#include "testsupport/WaitUntil.h"

namespace {

// A connection to the port with a whole command of the exposure sent.
platform::TcpSocket SendCommand(uint16_t port, int32_t exposureMs) {
    platform::TcpSocket socket = platform::TcpSocket::connect("127.0.0.1", port);
    const CameraCommandBytes bytes = EncodeCameraCommand(MakeCameraCommand(exposureMs, 0, 0, 9, 9, 1, 1));
    EXPECT_TRUE(socket.sendAll(bytes.data(), bytes.size()));
    return socket;
}

TEST(ListenThread, APortInUseGivesAFailedRowAndEndsTheThread) {
    ServerLog log;
    win::CriticalSection startup;
    platform::TcpListener taken = platform::TcpListener::listen("127.0.0.1", 0);
    ListenThread thread;
    ASSERT_TRUE(thread.Start(log, startup, {"127.0.0.1", taken.port(), false, "Listening on port: %d"},
                             [](ArrivedRequest&) {}));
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
                             [&](ArrivedRequest& request) {
                                 EXPECT_EQ(request.row.Peer(), "127.0.0.1");
                                 EXPECT_EQ(request.command.exposureMs, 7);
                                 ++served;
                                 // Waits for bytes that never come, until the stop cuts it.
                                 EXPECT_FALSE(ReceiveCommand(request.connection, std::chrono::minutes(5)));
                             }));
    const auto port = thread.WaitReady();
    ASSERT_TRUE(port);
    EXPECT_EQ(log.List().GetRow(0)->at(3), "Listening on TV port: " + std::to_string(*port));
    platform::TcpSocket client = SendCommand(*port, 7);
    EXPECT_TRUE(WaitUntil([&] { return served > 0; }));
    thread.Stop();
    EXPECT_EQ(served, 1);
}

TEST(ListenThread, ConnectionsArrivingWhileOneIsHeldAreAllAcceptedAndServedAfterIt) {
    ServerLog log;
    win::CriticalSection startup;
    ListenThread thread;
    std::atomic<int> served{0};
    std::atomic<bool> release{false};
    ASSERT_TRUE(
        thread.Start(log, startup, {"127.0.0.1", 0, true, "Listening on port: %d"}, [&](ArrivedRequest&) {
            // The first request holds the port, as a long exposure does.
            if (served++ == 0) {
                EXPECT_TRUE(WaitUntil([&] { return release.load(); }));
            }
        }));
    const auto port = thread.WaitReady();
    ASSERT_TRUE(port);
    platform::TcpSocket held = SendCommand(*port, 1);
    ASSERT_TRUE(held.valid());
    EXPECT_TRUE(WaitUntil([&] { return served > 0; }));
    // More clients than a queue of five takes, each connected while the port is held.
    constexpr int kWaiting = 16;
    int connected = 0;
    std::vector<platform::TcpSocket> waiting;
    for (int i = 0; i < kWaiting; ++i) {
        waiting.push_back(SendCommand(*port, 1));
        connected += waiting.back().valid() ? 1 : 0;
    }
    EXPECT_EQ(connected, kWaiting);
    release = true;
    EXPECT_TRUE(WaitUntil([&] { return served >= 1 + connected; }));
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
        ASSERT_TRUE(thread.Start(log, startup, options, [&](ArrivedRequest& request) {
            receive = BufferOption(request.connection.fd(), SO_RCVBUF);
            send = BufferOption(request.connection.fd(), SO_SNDBUF);
        }));
        const auto port = thread.WaitReady();
        ASSERT_TRUE(port);
        platform::TcpSocket client = SendCommand(*port, 1);
        EXPECT_TRUE(WaitUntil([&] { return send != 0; }));
        thread.Stop();
        EXPECT_EQ(send, sizedSend) << receiveBuffer;
        EXPECT_EQ(receive == sizedReceive, receiveBuffer) << receive << " " << sizedReceive;
    }
}

// Idle connections, connections whose command is all but whole, and a whole command on a connection opened
// after them all: the whole command is served first, while the others are still read, and then each other
// command as it becomes whole. The served requests are named by their exposure.
TEST(ListenThread, ServesEachWholeCommandWhileIdleAndDribblingConnectionsAreRead) {
    ServerLog log;
    win::CriticalSection startup;
    ListenThread thread;
    std::mutex mutex;
    std::vector<int32_t> served;
    win::Event firstServed(win::EventReset::Manual, false);
    ListenOptions options{"127.0.0.1", 0, true, "Listening on port: %d"};
    options.commandLimit = std::chrono::minutes(5);
    ASSERT_TRUE(thread.Start(log, startup, options, [&](ArrivedRequest& request) {
        std::lock_guard lock(mutex);
        served.push_back(request.command.exposureMs);
        firstServed.Set();
    }));
    const auto port = thread.WaitReady();
    ASSERT_TRUE(port);
    constexpr int kEach = 16;
    std::vector<platform::TcpSocket> idle, dribbling;
    std::vector<CameraCommandBytes> dribbled;
    for (int i = 0; i < kEach; ++i) {
        idle.push_back(platform::TcpSocket::connect("127.0.0.1", *port));
        dribbling.push_back(platform::TcpSocket::connect("127.0.0.1", *port));
        dribbled.push_back(EncodeCameraCommand(MakeCameraCommand(100 + i, 0, 0, 9, 9, 1, 1)));
        ASSERT_TRUE(dribbling.back().sendAll(dribbled.back().data(), 31));  // all but the last byte
    }
    platform::TcpSocket good = SendCommand(*port, 1);
    ASSERT_TRUE(firstServed.Wait(60000));
    // The dribbling commands become whole last first, each once the one before has been served.
    for (int i = kEach - 1; i >= 0; --i) {
        ASSERT_TRUE(dribbling[i].sendAll(&dribbled[i][31], 1));
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard lock(mutex);
            return served.size() == 1 + static_cast<size_t>(kEach - i);
        }));
    }
    thread.Stop();
    ASSERT_EQ(served.front(), 1);
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(served[1 + i], 100 + kEach - 1 - i);
    // The idle connections, cut by the stop, finish their rows.
    int incomplete = 0;
    for (int i = 0; i < log.List().GetCount(); ++i)
        incomplete += log.List().GetRow(i)->at(3) == "Incomplete command";
    EXPECT_EQ(incomplete, kEach);
}

// A connection that has not sent its whole command within the limit is closed and its row says so, while a
// whole command beside it is served.
TEST(ListenThread, ACommandNotWholeWithinTheLimitEndsItsConnection) {
    ServerLog log;
    win::CriticalSection startup;
    ListenThread thread;
    std::atomic<int> served{0};
    ListenOptions options{"127.0.0.1", 0, true, "Listening on port: %d"};
    options.commandLimit = std::chrono::milliseconds(200);
    ASSERT_TRUE(thread.Start(log, startup, options, [&](ArrivedRequest&) { ++served; }));
    const auto port = thread.WaitReady();
    ASSERT_TRUE(port);
    platform::TcpSocket slow = platform::TcpSocket::connect("127.0.0.1", *port);
    ASSERT_TRUE(slow.sendAll("0123", 4));
    uint8_t byte;
    EXPECT_EQ(slow.receiveAll(&byte, 1, platform::DeadlineAfter(std::chrono::minutes(1))), 0u);
    platform::TcpSocket good = SendCommand(*port, 1);
    EXPECT_TRUE(WaitUntil([&] { return served > 0; }));
    thread.Stop();
    EXPECT_EQ(log.List().GetRow(1)->at(2), "Failed");
    EXPECT_EQ(log.List().GetRow(1)->at(3), "Incomplete command");
}

// A port holds a bounded number of connections: one beyond is closed at once with a row, and once the
// held ones end, a new one is served again.
TEST(ListenThread, ConnectionsBeyondTheBoundAreClosedAtOnce) {
    ServerLog log;
    win::CriticalSection startup;
    ListenThread thread;
    std::atomic<int> served{0};
    ListenOptions options{"127.0.0.1", 0, true, "Listening on port: %d"};
    options.commandLimit = std::chrono::minutes(5);
    ASSERT_TRUE(thread.Start(log, startup, options, [&](ArrivedRequest&) { ++served; }));
    const auto port = thread.WaitReady();
    ASSERT_TRUE(port);
    std::vector<platform::TcpSocket> held;
    for (int i = 0; i < kMaxHeldConnections; ++i)
        held.push_back(platform::TcpSocket::connect("127.0.0.1", *port));
    // Each held connection has its row once the reader has accepted it.
    EXPECT_TRUE(WaitUntil([&] { return log.List().GetCount() >= 2 + kMaxHeldConnections; }));
    platform::TcpSocket beyond = SendCommand(*port, 1);
    uint8_t byte;
    EXPECT_EQ(beyond.receiveAll(&byte, 1, platform::DeadlineAfter(std::chrono::minutes(1))), 0u);
    EXPECT_EQ(log.List().GetRow(0)->at(3), "More than 64 connections wait: this one is closed");
    held.clear();
    platform::TcpSocket good;
    EXPECT_TRUE(WaitUntil([&] {
        good = SendCommand(*port, 1);
        good.receiveAll(&byte, 1, platform::DeadlineAfter(std::chrono::minutes(1)));
        return served > 0;
    }));
    thread.Stop();
}

}  // namespace
