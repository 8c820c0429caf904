#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>

#include "camserver/common/tests/support/HostileClients.h"
#include "camserver/common/tests/support/ServerClient.h"
#include "camserver/k2/KestrinIds.h"
#include "platform/win/SocketRecord.h"
#include "support/KestrinFixture.h"

namespace {

using Client = ServerClient;

// How long the chunk test and its server wait for each other: the server makes images of up to 64 MiB,
// which on a loaded machine take longer than the fixture's short limits allow; a bound for a failed test.
constexpr std::chrono::minutes kPatientReply{4};

// Reads an EM reply chunk by chunk as the protocol has it, acknowledging each; the chunk lengths. A chunk
// followed by bytes before its acknowledgement, a short chunk or bytes after the last end the reading.
std::vector<int64_t> ReadChunks(platform::TcpSocket& socket, int64_t total, std::vector<uint8_t>* image) {
    std::vector<int64_t> chunks;
    image->assign(static_cast<size_t>(total), 0);
    for (int64_t k = 0; EmChunkLength(total, k) > 0; ++k) {
        const int64_t length = EmChunkLength(total, k);
        if (!socket.receiveExactly(image->data() + k * 1048576, static_cast<size_t>(length),
                                   platform::DeadlineAfter(kPatientReply))) {
            break;
        }
        uint8_t extra;
        if (::recv(socket.fd(), &extra, 1, MSG_DONTWAIT) > 0) break;  // the server did not wait
        chunks.push_back(length);
        uint8_t ack[4];
        platform::putField(ack, 0, static_cast<int32_t>(EmChunkLength(total, k + 1)));
        socket.sendAll(ack, sizeof ack);
    }
    uint8_t after;
    if (socket.receiveAll(&after, 1, platform::DeadlineAfter(kPatientReply)) != 0) chunks.push_back(-1);
    return chunks;
}

struct ChunkCase {
    int32_t right, bottom;
    std::vector<int64_t> chunks;
};

class EmChunks : public testing::TestWithParam<ChunkCase> {};

TEST_P(EmChunks, FollowTheAcknowledgementsAndEndAfterTheLast) {
    KestrinFixture::Setup setup;
    setup.commandLimit = setup.replyLimit = kPatientReply;
    KestrinFixture server(setup);
    const ChunkCase& c = GetParam();
    platform::TcpSocket socket =
        server.Send(server.EmPort(), MakeCameraCommand(100, 0, 0, c.right, c.bottom, 1, 1));
    std::vector<uint8_t> image;
    const int64_t total = int64_t{c.right + 1} * (c.bottom + 1) * 4;
    EXPECT_EQ(ReadChunks(socket, total, &image), c.chunks);
    // The linear mode's ramp: pixel i is i + 1000.
    for (int64_t i : {int64_t{0}, total / 4 - 1}) {
        float value;
        std::memcpy(&value, image.data() + i * 4, 4);
        EXPECT_EQ(value, static_cast<float>(i) + 1000.0f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmChunks,
                         testing::Values(ChunkCase{9, 9, {400}}, ChunkCase{511, 511, {1048576}},
                                         ChunkCase{64, 4032, {1048576, 4}},
                                         ChunkCase{4095, 4095, std::vector<int64_t>(64, 1048576)}));

TEST(KestrinEm, TheOperatorsClientGetsTheImageOfEachModeInTheModesOrder) {
    KestrinFixture server;
    Client client(server);
    const struct {
        int radio;
        const char* call;
        float offset;
    } modes[] = {{IDC_LINEAR, "AcquireLinear", 1000},
                 {IDC_COUNTING, "AcquireCounting", 2000},
                 {IDC_CENTROID, "AcquireCentroid", 3000}};
    for (const auto& mode : modes) {
        server.Dialog().Controls.SetCheck(mode.radio, true);
        ASSERT_EQ(client.camera.SetEMRegion(100, 0, 0, 1023, 1023, 2, 2), std::make_pair(512, 512));
        ASSERT_TRUE(client.camera.AcquireEM()) << mode.call;
        EXPECT_EQ(client.camera.LostPackages, 0);
        EXPECT_EQ(client.camera.EmImage[0], mode.offset);
        EXPECT_EQ(client.camera.EmImage[512 * 512 - 1], 512 * 512 - 1 + mode.offset);
        const auto calls = server.Board().Calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], "PrepareAcquisition");
        EXPECT_EQ(calls.back(), mode.call);
    }
    const auto rows = server.RowsStarting("Acquire Image");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][1], "127.0.0.1");
    EXPECT_EQ(rows[0][2], "Success");
    EXPECT_EQ(rows[0][3], "Acquire Image(512*512) -> Exp(100ms)|OffsetXY(0,0)|BinXY(2,2)");
}

TEST(KestrinEm, NoRadioCheckedIsLinear) {
    KestrinFixture::Setup setup;
    setup.settings = [](ServerSettingsRecord& r) { r.imagingMode = 9; };
    KestrinFixture server(setup);
    Client client(server);
    for (int radio : {IDC_LINEAR, IDC_COUNTING, IDC_CENTROID, IDC_DOSEFRAGCOUNTING, IDC_DOSEFRAGCENTROID})
        EXPECT_FALSE(*server.Dialog().Controls.GetCheck(radio));
    EXPECT_EQ(server.Dialog().GetImagingMode(), 1);
    client.camera.SetEMRegion(10, 0, 0, 9, 9, 1, 1);
    ASSERT_TRUE(client.camera.AcquireEM());
    EXPECT_EQ(server.Board().Calls().back(), "AcquireLinear");
}

TEST(KestrinEm, AFailedAcquisitionAnswersZerosOfTheRequestedSize) {
    KestrinFixture server;
    Client client(server);
    server.Board().failAcquire = true;
    client.camera.SetEMRegion(10, 0, 0, 99, 49, 1, 1);
    std::fill(client.camera.EmImage, client.camera.EmImage + 100 * 50, 7.0f);
    ASSERT_TRUE(client.camera.AcquireEM());
    EXPECT_TRUE(
        std::all_of(client.camera.EmImage, client.camera.EmImage + 100 * 50, [](float v) { return v == 0; }));
    EXPECT_EQ(server.RowsStarting("Acquire Image").at(0)[2], "Failed");
}

TEST(KestrinEm, WithoutACameraEveryRequestFailsWithZeros) {
    KestrinFixture::Setup setup;
    setup.withCamera = false;
    KestrinFixture server(setup);
    Client client(server);
    client.camera.SetEMRegion(10, 0, 0, 9, 9, 1, 1);
    ASSERT_TRUE(client.camera.AcquireEM());
    EXPECT_EQ(client.camera.EmImage[0], 0.0f);
    EXPECT_EQ(server.RowsStarting("Acquire Image").at(0)[2], "Failed");
}

TEST(KestrinEm, ACameraThatCannotBeMadeIsTriedAgainAtTheNextRequest) {
    KestrinFixture server;
    Client client(server);
    server.Board().unreachable = 1;
    client.camera.SetEMRegion(10, 0, 0, 9, 9, 1, 1);
    ASSERT_TRUE(client.camera.AcquireEM());
    EXPECT_EQ(server.RowsStarting("Acquire Image").at(0)[2], "Failed");
    ASSERT_TRUE(client.camera.AcquireEM());
    EXPECT_EQ(server.RowsStarting("Acquire Image").at(0)[2], "Success");
    EXPECT_EQ(client.camera.EmImage[9], 1009.0f);
    EXPECT_EQ(server.Board().cameras, 1);
}

// A command without an image, or with one larger than the sensor, gets a "Failed" row and the connection
// closes without a byte; one whose area leaves the sensor is answered with zeros of its size, as KestrinDE20
// answers it; the camera is asked for none of them, and the next good client is served.
TEST(KestrinEm, InvalidCommandsAreClosedWithoutReply) {
    KestrinFixture server;
    Client client(server);
    ASSERT_NO_FATAL_FAILURE(ExpectClosedUnanswered(server, CommandsWithoutAnImage()));
    ASSERT_EQ(client.camera.SetEMRegion(10, -1, 0, 9, 9, 1, 1),
              std::make_pair(11, 10));  // left of the sensor
    std::fill(client.camera.EmImage, client.camera.EmImage + 11 * 10, 7.0f);
    EXPECT_TRUE(client.camera.AcquireEM());
    EXPECT_TRUE(
        std::all_of(client.camera.EmImage, client.camera.EmImage + 11 * 10, [](float v) { return v == 0; }));
    EXPECT_EQ(server.RowsStarting("Acquire Image").at(0)[2], "Failed");
    EXPECT_EQ(server.Board().Count("PrepareAcquisition"), 0);
    client.camera.SetEMRegion(10, 0, 0, 9, 9, 1, 1);
    EXPECT_TRUE(client.camera.AcquireEM());
}

// The sensor bound is the camera's own: a larger sensor is served up to its edge and refused beyond it.
TEST(KestrinEm, TheSensorBoundIsTheCamerasOwn) {
    KestrinFixture server;
    server.Board().sensorWidth = 6000;
    server.Board().sensorHeight = 5000;
    Client client(server);
    client.camera.SetEMRegion(10, 0, 0, 5999, 4999, 10, 10);
    ASSERT_TRUE(client.camera.AcquireEM());
    EXPECT_EQ(server.RowsStarting("Acquire Image").at(0)[2], "Success");
    EXPECT_EQ(client.camera.EmImage[599], 1599.0f);
    // One row beyond the sensor: the camera is not asked, and the reply is zeros of the size asked for.
    client.camera.SetEMRegion(10, 0, 0, 5999, 5000, 10, 10);
    ASSERT_TRUE(client.camera.AcquireEM());
    EXPECT_EQ(client.camera.EmImage[599], 0.0f);
    EXPECT_EQ(server.RowsStarting("Acquire Image").at(0)[2], "Failed");
    EXPECT_EQ(server.Board().Count("PrepareAcquisition"), 1);
}

// The server is held up between the command and the camera (the test's clock jumps an hour while the
// camera prepares) for longer than its client waits: the camera is not asked, the request is dropped with
// a row and the connection closes without a byte.
TEST(KestrinEm, ARequestWhoseClientHasGivenUpIsNotAcquired) {
    KestrinFixture server;
    {
        std::lock_guard lock(server.Board().mutex);
        server.Board().onPrepare = [&server] { server.SetClock(1000 + 3600); };
    }
    platform::TcpSocket socket = server.Send(server.EmPort(), MakeCameraCommand(10, 0, 0, 9, 9, 1, 1));
    uint8_t byte;
    EXPECT_EQ(socket.receiveAll(&byte, 1, platform::DeadlineAfter(std::chrono::seconds(10))), 0u);
    EXPECT_EQ(server.Board().Count("PrepareAcquisition"), 1);
    EXPECT_EQ(server.Board().Count("AcquireLinear"), 0);
    EXPECT_EQ(server.RowsStarting("Acquire Image").at(0)[2], "Failed");
    const auto dropped = server.RowsStarting("The client has gone");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0][1], "127.0.0.1");
    EXPECT_EQ(dropped[0][2], "Dropped");
    EXPECT_EQ(dropped[0][3], "The client has gone (gave up waiting): nothing is acquired");
}

TEST(KestrinEm, IdleAndDribblingConnectionsDoNotKeepAGoodClientWaiting) {
    KestrinFixture::Setup setup;
    setup.commandLimit = std::chrono::minutes(30);
    KestrinFixture server(setup);
    Client client(server);
    client.camera.SetEMRegion(10, 0, 0, 9, 9, 1, 1);
    client.camera.SetTVRegion(10, 0, 0, 511, 511, 1, 1);
    ServeAmongHeldConnections(server, [&client] {
        EXPECT_TRUE(client.camera.AcquireEM());
        EXPECT_EQ(client.camera.EmImage[9], 1009.0f);
        EXPECT_TRUE(client.camera.AcquireTV());
        EXPECT_TRUE(std::any_of(client.camera.TvFrame, client.camera.TvFrame + kTvFrameBytes,
                                [](uint8_t v) { return v != 0; }));
    });
}

TEST(KestrinEm, HostileClientsDoNotKeepTheNextOneFromBeingServed) {
    KestrinFixture::Setup setup;
    setup.commandLimit = setup.replyLimit = std::chrono::milliseconds(300);
    KestrinFixture server(setup);
    Client client(server);
    client.camera.SetEMRegion(10, 0, 0, 9, 9, 1, 1);
    HostileClients hostile;
    hostile.shortCommandPorts = {server.EmPort()};
    hostile.wrongAcknowledgements = {12345};
    ServeAmongHostileClients(server, client, hostile, [&client] {
        client.camera.SetEMRegion(10, 0, 0, 99, 99, 1, 1);
        EXPECT_TRUE(client.camera.AcquireEM());
        EXPECT_EQ(client.camera.EmImage[99], 1099.0f);
    });
}

}  // namespace
