/*
 * Integration tests that run TcpListener and TcpSocket over real loopback connections. They cover
 * binding and reading back a port, connecting, and whole-buffer transfers in both blocking and
 * deadline forms. They also cover per-call receive timeouts, deadlines that bound a whole
 * transfer, sending to a closed peer, and waking a blocked accept. Where both ends must act at
 * once, a second std::thread plays the peer and is joined before the checks that depend on it
 * finish.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win/Socket.h"
#include "testsupport/ClosedPort.h"

namespace platform {
namespace {

TEST(TcpListener, BindsAnEphemeralPortAndReadsItBack) {
    // Port 0 asks for any free port; port() must then read back the one actually bound, so it is
    // nonzero.
    TcpListener listener = TcpListener::listen("127.0.0.1", 0);
    ASSERT_TRUE(listener.valid());
    EXPECT_NE(listener.port(), 0);
    // A second listener on the port the first still holds must fail to bind.
    EXPECT_FALSE(TcpListener::listen("127.0.0.1", listener.port()).valid());  // taken
    EXPECT_FALSE(TcpListener::listen("not an address", 0).valid());
}

// The blocking calls (false) and the calls with a deadline far away (true).
class WholeBuffers : public ::testing::TestWithParam<bool> {
protected:
    // Sixty seconds is far beyond any of these transfers, so the deadline overloads take their
    // deadline path without it expiring.
    static Deadline Far() { return DeadlineAfter(std::chrono::seconds(60)); }
    bool Send(TcpSocket& socket, const void* data, size_t size) {
        return GetParam() ? socket.sendAll(data, size, Far()) : socket.sendAll(data, size);
    }
    size_t Receive(TcpSocket& socket, void* data, size_t size) {
        return GetParam() ? socket.receiveAll(data, size, Far()) : socket.receiveAll(data, size);
    }
};

TEST_P(WholeBuffers, MoveBothWays) {
    TcpListener listener = TcpListener::listen("127.0.0.1", 0);
    // 3 * 1048576 + 17 = 3,145,745 bytes, so the size is not a whole number of mebibytes. Each
    // byte is i * 13 truncated to 8 bits; for example, i = 20 gives 260, stored as 4. A shifted or
    // dropped chunk therefore shows up in the comparison.
    std::vector<uint8_t> sent(3 * 1048576 + 17);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 13);
    std::thread peer([&] {
        TcpSocket connection = listener.accept();
        Send(connection, sent.data(), sent.size());
        uint8_t reply[4];
        // The peer echoes only a full 4-byte reply; a short read ends the thread without sending.
        if (Receive(connection, reply, 4) == 4) Send(connection, reply, 4);
    });
    TcpSocket socket = TcpSocket::connect("127.0.0.1", listener.port());
    ASSERT_TRUE(socket.valid());
    EXPECT_TRUE(socket.setNoDelay());
    // The options are set after the peer may already be sending, so they are checked only for
    // success, not for their effect.
    EXPECT_TRUE(socket.setBufferSizes(1048576));
    std::vector<uint8_t> received(sent.size());
    EXPECT_EQ(Receive(socket, received.data(), received.size()), received.size());
    EXPECT_EQ(received, sent);
    const uint8_t ping[4] = {1, 2, 3, 4};
    uint8_t pong[4] = {};
    EXPECT_TRUE(Send(socket, ping, 4));
    EXPECT_EQ(Receive(socket, pong, 4), 4u);
    EXPECT_EQ(pong[3], 4);
    peer.join();
    // The accepted socket went out of scope when the peer thread ended, so receiveAll reads the
    // end of the stream and returns 0 bytes.
    EXPECT_EQ(Receive(socket, pong, 4), 0u);  // the peer has closed
    EXPECT_TRUE(socket.close());
    // A second close on the same socket reports false.
    EXPECT_FALSE(socket.close());
}

// The bool parameter names the two instances "Blocking" (false) and "WithADeadline" (true).
INSTANTIATE_TEST_SUITE_P(Calls, WholeBuffers, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithADeadline" : "Blocking"; });

TEST(TcpSocket, ConnectFailsOnMalformedAddressOrClosedPort) {
    EXPECT_FALSE(TcpSocket::connect("", 6001).valid());
    EXPECT_FALSE(TcpSocket::connect("192.168.1", 6001).valid());
    // connect takes only dotted-decimal addresses, so a host name fails without any lookup.
    EXPECT_FALSE(TcpSocket::connect("localhost", 6001).valid());  // dotted decimal only
    const ClosedPort closed;
    EXPECT_FALSE(TcpSocket::connect("127.0.0.1", closed.port()).valid());
}

TEST(TcpSocket, ReceiveTimeoutEndsAWaitForASilentPeer) {
    TcpListener listener = TcpListener::listen("127.0.0.1", 0);
    TcpSocket socket = TcpSocket::connect("127.0.0.1", listener.port());
    // silent is kept in scope for the whole test, so the accepted end exists during the wait; the
    // 50 ms receive timeout alone ends it, and receiveAll returns 0.
    TcpSocket silent = listener.accept();
    ASSERT_TRUE(socket.setReceiveTimeout(std::chrono::milliseconds(50)));
    uint8_t byte;
    EXPECT_EQ(socket.receiveAll(&byte, 1), 0u);
}

TEST(TcpSocket, DeadlineBoundsAWholeReceiveFromADrippingPeer) {
    TcpListener listener = TcpListener::listen("127.0.0.1", 0);
    TcpSocket socket = TcpSocket::connect("127.0.0.1", listener.port());
    // The peer sends one byte every 20 ms, so no single wait nears 500 ms. Only the 200 ms
    // deadline on the whole call can stop it, after roughly ten bytes.
    ASSERT_TRUE(socket.setReceiveTimeout(std::chrono::milliseconds(500)));  // each byte beats this
    std::atomic<bool> done{false};
    std::thread peer([&] {
        TcpSocket connection = listener.accept();
        const uint8_t byte = 5;
        // The loop also stops once sendAll fails, so the peer cannot spin after the connection
        // ends.
        while (!done && connection.sendAll(&byte, 1))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    std::vector<uint8_t> buffer(1048576);  // more than the peer ever sends before it is stopped
    const size_t received =
        socket.receiveAll(buffer.data(), buffer.size(), DeadlineAfter(std::chrono::milliseconds(200)));
    // done is set only after the receive returns, so the peer keeps dripping for the whole
    // deadline.
    done = true;
    peer.join();
    EXPECT_LT(received, buffer.size());
    EXPECT_EQ(buffer[0], 5);
}

TEST(TcpSocket, DeadlineBoundsASendToAPeerThatDoesNotRead) {
    TcpListener listener = TcpListener::listen("127.0.0.1", 0);
    TcpSocket socket = TcpSocket::connect("127.0.0.1", listener.port());
    TcpSocket silent = listener.accept();
    std::vector<uint8_t> data(64 * 1048576);
    // The accepted end never reads, so 64 MiB cannot fit in the connection's buffers. The send
    // blocks until the 200 ms deadline makes sendAll return false.
    EXPECT_FALSE(socket.sendAll(data.data(), data.size(), DeadlineAfter(std::chrono::milliseconds(200))));
}

TEST(TcpSocket, SendingToAVanishedPeerFailsWithoutASignal) {
    TcpListener listener = TcpListener::listen("127.0.0.1", 0);
    TcpSocket socket = TcpSocket::connect("127.0.0.1", listener.port());
    // The accepted end is closed at once. 8 MiB is more than the buffers hold, so the blocking
    // send must reach the closed end and fail, and the test must keep running to see the false
    // return.
    listener.accept().close();
    std::vector<uint8_t> data(8 * 1048576);
    EXPECT_FALSE(socket.sendAll(data.data(), data.size()));
}

TEST(TcpListener, ShutdownWakesABlockedAccept) {
    TcpListener listener = TcpListener::listen("127.0.0.1", 0);
    // The waiter's accept must return an invalid socket whether shutdown comes before or during
    // the accept.
    std::thread waiter([&] { EXPECT_FALSE(listener.accept().valid()); });
    listener.shutdown();
    waiter.join();
}

}  // namespace
}  // namespace platform
