// KestrinDE20's two ports without a DE server: failed requests answered with zeros of the requested size,
// commands without an image closed unanswered, hostile clients, and the TV port's quiet rule.
#include <gtest/gtest.h>

#include "camserver/common/tests/support/HostileClients.h"
#include "camserver/common/tests/support/ServerClient.h"
#include "testsupport/camserver/KestrinDE20Fixture.h"

namespace {

using Client = ServerClient;

TEST(KestrinDE20Ports, WithoutADEServerRequestsAreAnsweredWithZerosAndFailedRows) {
    KestrinDE20Fixture server;
    Client client(server);
    ASSERT_EQ(client.camera.SetEMRegion(10, 0, 0, 99, 49, 1, 1), std::make_pair(100, 50));
    std::fill(client.camera.EmImage, client.camera.EmImage + 100 * 50, 7.0f);
    ASSERT_TRUE(client.camera.AcquireEM());
    EXPECT_TRUE(
        std::all_of(client.camera.EmImage, client.camera.EmImage + 100 * 50, [](float v) { return v == 0; }));
    ASSERT_TRUE(server.AwaitRows("Acquire Image", 1));
    const auto em = server.RowsStarting("Acquire Image");
    ASSERT_EQ(em.size(), 1u);
    EXPECT_EQ(em[0][1], "127.0.0.1");
    EXPECT_EQ(em[0][2], "Failed");
    EXPECT_EQ(em[0][3], "Acquire Image(-1*-1) -> Exp(10ms)|OffsetXY(0,0)|BinXY(1,1)");
    // The start and the request each say which DE server could not be reached.
    const auto unreachable = server.RowsStarting("Cannot reach the DE server");
    ASSERT_FALSE(unreachable.empty());
    EXPECT_EQ(unreachable.back()[3], "Cannot reach the DE server at 127.0.0.1 (ports 1 and 1)");
    EXPECT_EQ(unreachable.front()[3].rfind("Cannot reach the DE server at 127.0.0.1 (ports 1 and 1)", 0), 0u);

    server.SetClock(1002);
    client.camera.SetTVRegion(10, 0, 0, 1023, 1023, 2, 2);
    std::fill(client.camera.TvFrame, client.camera.TvFrame + kTvFrameBytes, 7);
    ASSERT_TRUE(client.camera.AcquireTV());
    EXPECT_TRUE(std::all_of(client.camera.TvFrame, client.camera.TvFrame + kTvFrameBytes,
                            [](uint8_t v) { return v == 0; }));
    const auto tv = server.RowsStarting("Acquire TV");
    ASSERT_EQ(tv.size(), 1u);
    EXPECT_EQ(tv[0][2], "Failed");
    EXPECT_EQ(tv[0][3], "Acquire TV(-1*-1) -> Exp(10ms)|OffsetXY(0,0)|BinXY(2,2)");
}

TEST(KestrinDE20Ports, TvRowsFollowTheQuietRule) {
    KestrinDE20Fixture server;
    Client client(server);
    client.camera.SetTVRegion(10, 0, 0, 1023, 1023, 2, 2);
    // Seconds after the "Ready" row at 1000, and whether each request writes a row.
    const std::pair<int64_t, bool> requests[] = {
        {1001, false}, {1003, true}, {1003, false}, {1004, false}, {1006, true}};
    size_t rows = 0;
    for (const auto& [seconds, row] : requests) {
        server.SetClock(seconds);
        ASSERT_TRUE(client.camera.AcquireTV());
        rows += row ? 1 : 0;
        EXPECT_EQ(server.RowsStarting("Acquire TV").size(), rows) << seconds;
    }
}

// A command without an image, or with one beyond the largest the server answers, gets a "Failed" row and
// the connection closes without a byte; a region off the sensor is answered with zeros of its size.
TEST(KestrinDE20Ports, CommandsWithoutAnImageAreClosedUnanswered) {
    KestrinDE20Fixture server;
    Client client(server);
    ASSERT_NO_FATAL_FAILURE(ExpectClosedUnanswered(server, CommandsWithoutAnImage()));
    const auto rows = server.RowsStarting("Acquire Image");
    EXPECT_EQ(rows.back()[3], "Acquire Image(0*0) -> Exp(10ms)|OffsetXY(0,0)|BinXY(0,1)");
    ASSERT_EQ(client.camera.SetEMRegion(10, -1, 0, 1023, 1023, 1, 1), std::make_pair(1025, 1024));
    EXPECT_TRUE(client.camera.AcquireEM());
    EXPECT_EQ(client.camera.EmImage[1025 * 1024 - 1], 0.0f);
}

// Without a DE server the good client's requests fail, but they are answered while the held connections
// are still open.
TEST(KestrinDE20Ports, IdleAndDribblingConnectionsDoNotKeepAGoodClientWaiting) {
    KestrinDE20Fixture::Setup setup;
    setup.commandLimit = std::chrono::minutes(30);
    KestrinDE20Fixture server(setup);
    Client client(server);
    client.camera.SetEMRegion(10, 0, 0, 99, 49, 1, 1);
    client.camera.SetTVRegion(10, 0, 0, 1023, 1023, 2, 2);
    ServeAmongHeldConnections(server, [&client] {
        EXPECT_TRUE(client.camera.AcquireEM());
        EXPECT_TRUE(client.camera.AcquireTV());
    });
}

TEST(KestrinDE20Ports, HostileClientsDoNotKeepTheNextOneFromBeingServed) {
    KestrinDE20Fixture::Setup setup;
    setup.commandLimit = setup.replyLimit = std::chrono::milliseconds(300);
    KestrinDE20Fixture server(setup);
    Client client(server);
    client.camera.SetEMRegion(10, 0, 0, 99, 99, 1, 1);
    server.SetClock(1005);  // the TV port's short command is not quiet
    HostileClients hostile;
    hostile.shortCommandPorts = {server.EmPort(), server.TvPort()};
    hostile.wrongAcknowledgements = {12345, -1};
    hostile.tvClientThatNeverReads = true;
    ServeAmongHostileClients(server, client, hostile, [&client] {
        EXPECT_TRUE(client.camera.AcquireEM());
        client.camera.SetTVRegion(10, 0, 0, 511, 511, 1, 1);
        EXPECT_TRUE(client.camera.AcquireTV());
    });
}

}  // namespace
