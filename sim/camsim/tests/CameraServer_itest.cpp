// camsim's server in this process, driven by the system's camera client and by raw sockets that misbehave.
#include <gtest/gtest.h>

#include <numeric>

#include "platform/win/SocketRecord.h"
#include "protocol/CameraServerClient.h"
#include "protocol/ServerAddresses.h"
#include "protocol/TemServerClient.h"
#include "sim/camsim/CameraServer.h"
#include "sim/camsim/VirtualInstrument.h"
#include "sim/temserver/TemServer.h"
#include "sim/vmic/TemRequest.h"

namespace vmic {
namespace {

// Each test gets a fresh VirtualInstrument on its own ports and a client aimed at it through the
// global CameraIP and the client's port fields.
class CameraServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // If the instrument could not listen, the assertion ends the test before any request.
        ASSERT_TRUE(instrument_.running());
        CameraIP.Set(instrument_.address());
        client_.EmPort = instrument_.emPort();
        client_.TvPort = instrument_.tvPort();
    }

    double MeanOfEm() const {
        // Multiplying by size_t{1} first keeps the product of the two ints in size_t.
        const size_t n = size_t{1} * client_.EmWidth * client_.EmHeight;
        return std::accumulate(client_.EmImage, client_.EmImage + n, 0.0) / static_cast<double>(n);
    }

    // Sends a command on a raw connection to the EM port. Its replies wait long: a 4096 x 4096 render takes
    // tens of seconds in a sanitizer build on a busy machine.
    platform::TcpSocket RawEmRequest(const CameraCommand& command) {
        platform::TcpSocket socket =
            platform::TcpSocket::connect(instrument_.address(), instrument_.emPort());
        socket.setReceiveTimeout(std::chrono::seconds(300));
        const CameraCommandBytes bytes = EncodeCameraCommand(command);
        socket.sendAll(bytes.data(), bytes.size());
        return socket;
    }

    VirtualInstrument instrument_;
    CameraServerClient client_;
};

// An EM command with left and top as CameraCommand leaves them, a 500 ms exposure and the same
// binning on both axes.
CameraCommand Area(int32_t right, int32_t bottom, int32_t bin) {
    CameraCommand command;
    command.exposureMs = 500;
    command.right = right;
    command.bottom = bottom;
    command.binX = command.binY = bin;
    return command;
}

TEST_F(CameraServerTest, EmImagesHaveTheCommandsSizeAndDose) {
    ASSERT_EQ(client_.SetEMRegion(500, 0, 0, 1023, 1023, 1, 1), std::make_pair(1024, 1024));
    ASSERT_TRUE(client_.AcquireEM());
    EXPECT_EQ(client_.LostPackages, 0);
    EXPECT_NEAR(MeanOfEm(), 22.0, 1.0);  // 0.04 counts per ms and pixel, dark level 2
    // Rows 0 to 1022 are 1023 rows, so binning by 2 gives 511.
    ASSERT_EQ(client_.SetEMRegion(500, 0, 0, 1023, 1022, 2, 2), std::make_pair(512, 511));
    ASSERT_TRUE(client_.AcquireEM());
    // Binning 2 x 2 sums four pixels: 0.04 x 500 + 2 = 22 per pixel, times four is 88.
    EXPECT_NEAR(MeanOfEm(), 88.0, 4.0);
    const auto logged = instrument_.camera().requests().entries();
    // One log entry per AcquireEM, in order; the second carries the binned command's bottom of
    // 1022.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].port, instrument_.emPort());
    EXPECT_EQ(std::get<CameraCommand>(logged[1].request).bottom, 1022);
}

TEST_F(CameraServerTest, CommandsOutsideTheSensorAreAnsweredByClosing) {
    // Right 4096 lies past the last column 4095, bin 0 and a negative right are invalid, and
    // values near the int32 maximum must not wrap into range; each gets a close with no byte, so
    // receiveAll returns 0.
    for (const CameraCommand& command :
         {Area(4096, 4095, 1), Area(1023, 1023, 0), Area(-5, 1023, 1), Area(2147483646, 2147483646, 1)}) {
        platform::TcpSocket socket = RawEmRequest(command);
        uint8_t byte;
        EXPECT_EQ(socket.receiveAll(&byte, 1), 0u);
    }
    // The client's own out-of-sensor request fails too, while the whole 4096 sensor at bin 8 still
    // succeeds.
    client_.SetEMRegion(500, 0, 0, 4096, 4095, 1, 1);
    EXPECT_FALSE(client_.AcquireEM());
    client_.SetEMRegion(500, 0, 0, 4095, 4095, 8, 8);
    EXPECT_TRUE(client_.AcquireEM());
}

TEST_F(CameraServerTest, WrongAcknowledgementEndsTheReply) {
    platform::TcpSocket socket = RawEmRequest(Area(1023, 1023, 1));  // four chunks
    // One chunk is 1048576 bytes; 1024 x 1024 pixels at 4 bytes are four of them.
    std::vector<uint8_t> chunk(1048576);
    ASSERT_TRUE(socket.receiveExactly(chunk.data(), chunk.size()));
    uint8_t ack[4];
    // An acknowledgement the server does not accept makes it close instead of sending the second
    // chunk.
    platform::putField<int32_t>(ack, 0, 4096);
    ASSERT_TRUE(socket.sendAll(ack, sizeof ack));
    EXPECT_EQ(socket.receiveAll(chunk.data(), chunk.size()), 0u);
}

TEST_F(CameraServerTest, SurvivesClientsThatVanishMidTransfer) {
    {
        // Reading 300000 bytes of a 64 MiB reply and then closing as the scope ends leaves the
        // server mid-write; the next request must still succeed.
        platform::TcpSocket socket = RawEmRequest(Area(4095, 4095, 1));
        std::vector<uint8_t> part(300000);
        ASSERT_TRUE(socket.receiveExactly(part.data(), part.size()));
    }
    client_.SetEMRegion(100, 0, 0, 511, 511, 1, 1);
    EXPECT_TRUE(client_.AcquireEM());
}

TEST_F(CameraServerTest, TvStopEndsTheLiveView) {
    client_.SetTVRegion(50, 0, 0, 1023, 1023, 2, 2);
    ASSERT_TRUE(client_.AcquireTV());
    EXPECT_TRUE(instrument_.camera().liveViewOn());
    // With stop set, the same AcquireTV call turns the live view off.
    client_.TvCommand.stop = 1;
    ASSERT_TRUE(client_.AcquireTV());
    EXPECT_FALSE(instrument_.camera().liveViewOn());
}

TEST_F(CameraServerTest, StalledTvFrameTimesOutAndTheNextOneWorks) {
    client_.SetTVRegion(50, 0, 0, 1023, 1023, 2, 2);
    // The short time-out makes the stalled reply fail quickly; it is raised again before the frame
    // that must succeed.
    client_.TvReceiveTimeout = std::chrono::milliseconds(200);
    instrument_.camera().faults().stallTvReplies(true);
    EXPECT_FALSE(client_.AcquireTV());
    instrument_.camera().faults().stallTvReplies(false);
    client_.TvReceiveTimeout = std::chrono::seconds(20);
    EXPECT_TRUE(client_.AcquireTV());
}

TEST_F(CameraServerTest, ReplyCutMidChunkFailsTheRequest) {
    // 1572864 bytes is 1.5 MiB.
    instrument_.camera().faults().cutEmReplyAfter(1572864);  // inside the second of four chunks
    client_.SetEMRegion(500, 0, 0, 1023, 1023, 1, 1);
    EXPECT_FALSE(client_.AcquireEM());
    EXPECT_EQ(client_.LostPackages, 6);
    // Clearing every fault lets the same request succeed again.
    instrument_.camera().faults().clear();
    EXPECT_TRUE(client_.AcquireEM());
}

TEST_F(CameraServerTest, RefusedConnectionsFailThenServiceResumes) {
    // Only one connection is refused, so only the first AcquireTV fails.
    instrument_.camera().faults().refuseConnections(1);
    client_.SetTVRegion(50, 0, 0, 1023, 1023, 2, 2);
    EXPECT_FALSE(client_.AcquireTV());
    EXPECT_TRUE(client_.AcquireTV());
}

// The whole loop: a command sent over the TEM protocol shows in the next TV frame from the camera server.
TEST(VirtualInstrumentLoop, BlankingOverTemDarkensTheNextTvFrame) {
    VirtualInstrument instrument;
    ASSERT_TRUE(instrument.running());
    CameraServerClient camera;
    TemServerClient tem;
    instrument.attach(camera, tem);
    auto frameMean = [&] {
        EXPECT_TRUE(camera.AcquireTV());
        return std::accumulate(camera.TvFrame, camera.TvFrame + kTvFrameBytes, 0.0) / kTvFrameBytes;
    };
    camera.SetTVRegion(50, 0, 0, 1023, 1023, 2, 2);
    // An unblanked frame is well above the dark level.
    EXPECT_GT(frameMean(), 30.0);
    TemMessage blank = TemRequest(TEM_BLANK_BEAM, 0, 0, 0, 1);
    ASSERT_TRUE(tem.SendCommand(blank));
    EXPECT_NEAR(frameMean(), 8.0, 0.5);  // the dark level of 2 x 2 pixels
    // The microscope's log holds exactly one blank request from the TEM client.
    EXPECT_EQ(instrument.microscope().requests().temRequests(TEM_BLANK_BEAM).size(), 1u);
}

TEST(RemoteState, ReadsWhatTheMicroscopeHolds) {
    Microscope microscope;
    TemServer server(microscope);
    ASSERT_TRUE(server.start(OnEphemeralTemPorts()));
    // State is set directly through the microscope, not over a socket; the remote read must still
    // match it.
    microscope.handle(TemRequest(TEM_SET_STAGE_XY, 2e-6, -1e-6));
    microscope.handle(TemRequest(TEM_SET_STAGE_ALPHA, 30.0));
    microscope.handle(TemRequest(TEM_BLANK_BEAM, 0, 0, 0, 1));

    RemoteState remote("127.0.0.1", server.statePort());
    const auto state = remote.read();
    ASSERT_TRUE(state);
    const Snapshot local = microscope.snapshot();
    EXPECT_EQ(state->stageX, local.stageX);
    EXPECT_EQ(state->stageY, local.stageY);
    EXPECT_EQ(state->tiltDeg, 30.0);
    EXPECT_EQ(state->defocus, local.defocus);
    EXPECT_EQ(state->highTensionKv, 300);
    EXPECT_FALSE(state->beamOnCamera);
    // Once the server has stopped, read returns no state.
    server.stop();
    EXPECT_FALSE(remote.read());
}

}  // namespace
}  // namespace vmic
