// The TEM client against scripted servers: the record on the wire, the reply read back, and the two ports'
// independent locks and failure flags.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/win/SocketRecord.h"
#include "protocol/ServerAddresses.h"
#include "protocol/TemServerClient.h"
#include "testsupport/ClosedPort.h"
#include "testsupport/InstrumentFakes.h"

namespace {

using instrument_fakes::DrippingServer;
using instrument_fakes::FakeServer;

// Answers every request with the request itself, result fields filled per command as a TEM server does.
FakeServer::Handler Replier(std::vector<TemMessageBytes>& seen, std::mutex& mutex) {
    // Reads one full record and logs it under the test's mutex. It then fills the single result
    // field that matches the command and echoes the record. Commands not in the switch come back
    // unchanged. A failed read drops the connection without any reply.
    return [&](platform::TcpSocket& connection) {
        TemMessageBytes bytes;
        if (!connection.receiveExactly(bytes.data(), bytes.size())) return;
        {
            std::lock_guard lock(mutex);
            seen.push_back(bytes);
        }
        switch (platform::getField<int32_t>(bytes.data(), 0)) {
            case TEM_GET_HT:
                platform::putField<int16_t>(bytes.data(), 34, 300);
                break;
            case TEM_GET_MAG:
                platform::putField<int32_t>(bytes.data(), 24, 59000);
                break;
            case TEM_GET_LOW_DOSE_MODE:
                platform::putField<int32_t>(bytes.data(), 40, 2);
                break;
            case TEM_GET_DEFOCUS:
                platform::putField<double>(bytes.data(), 8, -2e-6);
                break;
        }
        // The reply's byte 48 is nonzero, unlike anything the client sends there.
        bytes[48] = 0x33;  // whatever the server leaves there
        connection.sendAll(bytes.data(), bytes.size());
    };
}

class TemClientTest : public ::testing::Test {
protected:
    // Publishing loopback as TemIP sends the client to the local fake servers, and each test then
    // sets the ports it uses.
    void SetUp() override { TemIP.Set("127.0.0.1"); }
    TemServerClient client_;
    // Filled from the server's threads, so it is read only under mutex_.
    std::vector<TemMessageBytes> seen_;
    std::mutex mutex_;
};

TEST_F(TemClientTest, ResultsComeFromTheFieldsOfTheirCommand) {
    FakeServer server(Replier(seen_, mutex_));
    // Both ports go to one fake server, so this test checks which field each result is read from,
    // not how requests are routed.
    client_.CommandPort = server.port();
    client_.QueryPort = server.port();
    TemMessage ht, mag, mode, defocus;
    ht.command = TEM_GET_HT;
    mag.command = TEM_GET_MAG;
    mode.command = TEM_GET_LOW_DOSE_MODE;
    defocus.command = TEM_GET_DEFOCUS;
    ASSERT_TRUE(client_.SendCommand(ht));
    ASSERT_TRUE(client_.SendCommand(mag));
    ASSERT_TRUE(client_.SendQuery(mode));
    ASSERT_TRUE(client_.SendCommand(defocus));
    EXPECT_EQ(ht.shortValue, 300);
    EXPECT_EQ(mag.intValue, 59000);
    EXPECT_EQ(mode.mode, 2);
    EXPECT_EQ(defocus.value1, -2e-6);
    EXPECT_EQ(client_.CommandFailed, 0);
    EXPECT_EQ(client_.QueryFailed, 0);
}

TEST_F(TemClientTest, ByteFortyEightIsZeroOnTheWire) {
    FakeServer server(Replier(seen_, mutex_));
    client_.CommandPort = server.port();
    TemMessage message;
    message.command = TEM_SET_STAGE_XY;
    message.value1 = 1e-6;
    message.value2 = 2e-6;
    // The record's byte 48 is set, yet the wire must carry 0 there, so the client overwrites it
    // whatever the caller left.
    message.reserved48 = 0xFF;
    ASSERT_TRUE(client_.SendCommand(message));
    // The server logs a request before replying, so once SendCommand succeeds the entry is already
    // in seen_.
    std::lock_guard lock(mutex_);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0][48], 0);
    EXPECT_EQ(platform::getField<int32_t>(seen_[0].data(), 0), TEM_SET_STAGE_XY);
    EXPECT_EQ(platform::getField<double>(seen_[0].data(), 8), 1e-6);
    EXPECT_EQ(platform::getField<double>(seen_[0].data(), 16), 2e-6);
}

TEST_F(TemClientTest, ServerDownFailsBothPortsAndFreesTheLocks) {
    // Nothing answers on either port, so both connects fail.
    const ClosedPort command, query;
    client_.CommandPort = command.port();
    client_.QueryPort = query.port();
    TemMessage message;
    message.command = TEM_GET_STAGE_X;
    message.value1 = 42.0;
    EXPECT_FALSE(client_.SendCommand(message));
    EXPECT_EQ(message.value1, 42.0);  // the caller's record is untouched
    EXPECT_FALSE(client_.SendQuery(message));
    // Each failure is counted once, on the flag of its own port.
    EXPECT_EQ(client_.CommandFailed, 1);
    EXPECT_EQ(client_.QueryFailed, 1);
    // A successful try_lock shows the failed call released its port's lock. The unlock returns the
    // lock to its normal state.
    EXPECT_TRUE(client_.CommandLock.try_lock());
    client_.CommandLock.unlock();
    EXPECT_TRUE(client_.QueryLock.try_lock());
    client_.QueryLock.unlock();
}

TEST_F(TemClientTest, ServerClosingEarlyIsAFailure) {
    FakeServer server([](platform::TcpSocket& connection) {
        TemMessageBytes bytes;
        // Only 20 bytes of the record come back before the close, so a short reply must fail
        // rather than be decoded partly.
        if (connection.receiveExactly(bytes.data(), bytes.size())) connection.sendAll(bytes.data(), 20);
    });
    client_.CommandPort = server.port();
    TemMessage message;
    message.command = TEM_GET_STAGE_Y;
    EXPECT_FALSE(client_.SendCommand(message));
    EXPECT_EQ(client_.CommandFailed, 1);
}

TEST_F(TemClientTest, DrippedReplyFailsAtItsDeadline) {
    std::atomic<bool> done{false};
    FakeServer server(DrippingServer(kTemMessageSize, kTemMessageSize, done));
    client_.CommandPort = server.port();
    // The dripped reply is meant to outlast this 300 ms limit, so slow but steady progress must
    // not keep the call alive.
    client_.ReceiveTimeout = std::chrono::milliseconds(300);
    TemMessage message;
    message.command = TEM_GET_STAGE_Z;
    EXPECT_FALSE(client_.SendCommand(message));
    // Set only after the client has returned, so the server is still sending for the whole wait.
    done = true;
    EXPECT_EQ(client_.CommandFailed, 1);
}

TEST_F(TemClientTest, AStuckQueryNeitherDelaysNorFailsCommands) {
    std::promise<void> queryArrived, release;
    std::shared_future<void> released = release.get_future().share();
    FakeServer queries([&](platform::TcpSocket& connection) {
        TemMessageBytes bytes;
        connection.receiveExactly(bytes.data(), bytes.size());
        // Signals the test once the query is read, then holds the connection open until it is
        // released.
        queryArrived.set_value();
        released.wait();  // then closes without a reply
    });
    FakeServer commands(Replier(seen_, mutex_));
    client_.QueryPort = queries.port();
    client_.CommandPort = commands.port();

    std::thread query([&] {
        TemMessage mode;
        mode.command = TEM_GET_LOW_DOSE_MODE;
        EXPECT_FALSE(client_.SendQuery(mode));
    });
    // Waiting here guarantees the query is in flight, and its port busy, before the command is
    // sent.
    queryArrived.get_future().wait();
    TemMessage ht;
    ht.command = TEM_GET_HT;
    EXPECT_TRUE(client_.SendCommand(ht));  // while the query is still waiting for its reply
    EXPECT_EQ(client_.CommandFailed, 0);
    // Lets the query server close without replying, so the blocked query fails.
    release.set_value();
    query.join();
    // The query failure stays on QueryFailed and leaves the command count at zero.
    EXPECT_EQ(client_.QueryFailed, 1);
    EXPECT_EQ(client_.CommandFailed, 0);
}

TEST_F(TemClientTest, ShutdownEndsTheRequestInFlightAndFailsEveryLaterOneWithoutConnecting) {
    std::promise<void> arrived;
    std::atomic<int> connections{0};
    FakeServer server([&](platform::TcpSocket& connection) {
        TemMessageBytes bytes;
        // Only the first connection signals arrival; the count proves later calls never connect.
        if (++connections == 1 && connection.receiveExactly(bytes.data(), bytes.size())) arrived.set_value();
        uint8_t more;
        connection.receiveAll(&more, 1);  // never answers; ends when the client closes
    });
    client_.CommandPort = server.port();
    client_.QueryPort = server.port();
    auto request = std::async(std::launch::async, [this] {
        TemMessage message;
        message.command = TEM_GET_STAGE_X;
        return client_.SendCommand(message);  // the reply limit is the system's, minutes away
    });
    arrived.get_future().wait();
    // Shutdown must end the blocked request instead of leaving it to the system's timeout.
    client_.Shutdown();
    // The 20 s bound is far below the system's reply limit, so readiness here can only come from
    // Shutdown.
    ASSERT_EQ(request.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(request.get());
    TemMessage message;
    message.command = TEM_GET_LOW_DOSE_MODE;
    EXPECT_FALSE(client_.SendQuery(message));
    EXPECT_FALSE(client_.SendCommand(message));
    // One connection in total: both calls after Shutdown failed before connecting.
    EXPECT_EQ(connections, 1);
}

}  // namespace
