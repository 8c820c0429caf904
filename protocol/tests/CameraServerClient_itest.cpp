// The camera client against scripted servers on loopback: chunks and acknowledgements byte for byte, and
// what a failing server leaves behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/SocketRecord.h"
#include "protocol/CameraServerClient.h"
#include "protocol/ServerAddresses.h"
#include "testsupport/ClosedPort.h"
#include "testsupport/InstrumentFakes.h"

namespace {

using instrument_fakes::DrippingServer;
using instrument_fakes::FakeServer;

// The i / 251 term shifts the pattern every 251 bytes, so it does not repeat every 256 bytes, and
// a block written at a wrong offset shows up as mismatches.
uint8_t PatternByte(size_t i) {
    return static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
}

// What an EM server saw: the command and every acknowledgement.
struct EmSession {
    std::mutex mutex;
    std::vector<CameraCommand> commands;
    std::vector<int32_t> acks;
};

// Serves the protocol for the command's size; with cutAt >= 0 it closes after that many image bytes.
FakeServer::Handler EmServer(EmSession& session, int64_t cutAt = -1) {
    // The server takes whatever length the client acknowledges as the next chunk's length and
    // stops at 0. A wrong acknowledgement therefore shows in session.acks and in the image.
    return [&session, cutAt](platform::TcpSocket& connection) {
        CameraCommandBytes bytes;
        if (!connection.receiveExactly(bytes.data(), bytes.size())) return;
        const CameraCommand command = DecodeCameraCommand(bytes.data());
        // Held until the handler returns, so the test reads commands and acks only after the
        // exchange.
        std::lock_guard lock(session.mutex);
        session.commands.push_back(command);
        const CameraImageSize size = ImageSizeOf(command);
        const int64_t total = int64_t{size.width} * size.height * 4;
        std::vector<uint8_t> image(static_cast<size_t>(total));
        for (size_t i = 0; i < image.size(); ++i) image[i] = PatternByte(i);
        int64_t offset = 0;
        for (int64_t length = EmChunkLength(total, 0); length > 0;) {
            // For example, with cutAt 1572864, chunk 0 goes out whole; chunk 1 would end at
            // 2097152, so only its first 524288 bytes are sent before closing.
            if (cutAt >= 0 && offset + length > cutAt) {
                connection.sendAll(image.data() + offset, static_cast<size_t>(cutAt - offset));
                return;
            }
            if (!connection.sendAll(image.data() + offset, static_cast<size_t>(length))) return;
            offset += length;
            uint8_t ack[4];
            if (!connection.receiveExactly(ack, sizeof ack)) return;
            length = platform::getField<int32_t>(ack, 0);
            session.acks.push_back(static_cast<int32_t>(length));
        }
    };
}

// Sends the whole frame whatever the command holds, the stop byte included.
FakeServer::Handler TvServer(std::vector<CameraCommand>& commands, std::mutex& mutex) {
    return [&](platform::TcpSocket& connection) {
        CameraCommandBytes bytes;
        if (!connection.receiveExactly(bytes.data(), bytes.size())) return;
        {
            std::lock_guard lock(mutex);
            commands.push_back(DecodeCameraCommand(bytes.data()));
        }
        std::vector<uint8_t> frame(kTvFrameBytes);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = PatternByte(i);
        connection.sendAll(frame.data(), frame.size());
    };
}

class CameraClientTest : public ::testing::Test {
protected:
    // CameraIP is process-wide, so each test points it at loopback before connecting.
    void SetUp() override { CameraIP.Set("127.0.0.1"); }
    CameraServerClient client_;
};

struct ChunkCase {
    int32_t width, height;
    std::vector<int32_t> acks;
};

// For example, Repeated(1048576, 63, {0}) gives 63 full-chunk acknowledgements then 0, the 64
// acknowledgements of a 4096 x 4096 image.
std::vector<int32_t> Repeated(int32_t value, int times, std::vector<int32_t> tail) {
    std::vector<int32_t> acks(times, value);
    acks.insert(acks.end(), tail.begin(), tail.end());
    return acks;
}

class EmChunks : public CameraClientTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(EmChunks, ArriveWholeAndAreAcknowledgedWithTheNextLength) {
    const ChunkCase c = GetParam();
    EmSession session;
    FakeServer server(EmServer(session));
    client_.EmPort = server.port();
    // The server makes the whole image before its first chunk, and sends each later one after its
    // acknowledgement: on a loaded machine either may take longer than a camera's limits allow.
    client_.EmFirstChunkMargin = client_.EmChunkTimeout = std::chrono::minutes(5);
    // Right and bottom are inclusive, hence the - 1 for a width x height region at bin 1.
    ASSERT_EQ(client_.SetEMRegion(250, 0, 0, c.width - 1, c.height - 1, 1, 1),
              std::make_pair(c.width, c.height));
    ASSERT_TRUE(client_.AcquireEM());
    EXPECT_EQ(client_.LostPackages, 0);
    std::lock_guard lock(session.mutex);
    EXPECT_EQ(session.acks, c.acks);
    ASSERT_EQ(session.commands.size(), 1u);
    EXPECT_EQ(session.commands[0].exposureMs, 250);
    const auto* image = reinterpret_cast<const uint8_t*>(client_.EmImage);
    const size_t total = size_t{4} * c.width * c.height;
    size_t mismatches = 0;
    // Every byte is compared with its pattern byte, so a chunk at a wrong offset is caught.
    for (size_t i = 0; i < total; ++i) mismatches += image[i] != PatternByte(i);
    EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmChunks,
                         ::testing::Values(ChunkCase{4096, 4096, Repeated(1048576, 63, {0})},
                                           ChunkCase{512, 512, {0}}, ChunkCase{256, 256, {0}},
                                           ChunkCase{1280, 512, {1048576, 524288, 0}},  // 2.5 MiB
                                           ChunkCase{262145, 1, {4, 0}}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST_F(CameraClientTest, RegionWithoutImageChangesNothing) {
    ASSERT_EQ(client_.SetEMRegion(100, 0, 0, 1022, 1022, 2, 2), std::make_pair(511, 511));
    const float* buffer = client_.EmImage;
    EXPECT_EQ(client_.SetEMRegion(100, 0, 0, 1023, 1023, 0, 2), std::make_pair(0, 0));
    EXPECT_EQ(client_.SetEMRegion(100, 10, 0, 5, 1023, 1, 1), std::make_pair(0, 0));
    // Sides near 2^31 are rejected for size, so the earlier 511 x 511 command and buffer remain.
    EXPECT_EQ(client_.SetEMRegion(10, 0, 0, 2147483646, 2147483646, 1, 1), std::make_pair(0, 0));
    EXPECT_EQ(client_.EmWidth, 511);
    EXPECT_EQ(client_.EmCommand.binX, 2);
    EXPECT_EQ(client_.EmImage, buffer);
    // Failed TV regions return before allocating, so TvFrame stays null.
    EXPECT_EQ(client_.SetTVRegion(50, 0, 0, 1023, 1023, 0, 0), std::make_pair(0, 0));
    EXPECT_EQ(client_.SetTVRegion(50, 0, 0, 2147483646, 2147483646, 1, 1), std::make_pair(0, 0));
    EXPECT_EQ(client_.TvFrame, nullptr);
}

TEST_F(CameraClientTest, ServerDownCountsEveryChunkTwiceAndFreesTheLock) {
    const ClosedPort closed;
    client_.EmPort = closed.port();
    // 1024 x 1024 floats are 4194304 bytes: four chunks, each lost with its acknowledgement, for
    // 8.
    client_.SetEMRegion(500, 0, 0, 1023, 1023, 1, 1);  // 4 MiB: four chunks
    EXPECT_FALSE(client_.AcquireEM());
    EXPECT_EQ(client_.LostPackages, 8);
    std::vector<CameraCommand> commands;
    std::mutex mutex;
    FakeServer tv(TvServer(commands, mutex));
    client_.TvPort = tv.port();
    client_.SetTVRegion(50, 0, 0, 1023, 1023, 2, 2);
    // Succeeds only if the failed EM request released CameraLock.
    EXPECT_TRUE(client_.AcquireTV());
    EXPECT_EQ(client_.TvFrame[1000], PatternByte(1000));
}

struct CutCase {
    int64_t cutAt;
    int32_t lost;
};

class EmCut : public CameraClientTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(EmCut, FailsAndCountsTheChunksNotReceived) {
    EmSession session;
    FakeServer server(EmServer(session, GetParam().cutAt));
    client_.EmPort = server.port();
    client_.SetEMRegion(500, 0, 0, 1023, 1023, 1, 1);
    EXPECT_FALSE(client_.AcquireEM());
    EXPECT_EQ(client_.LostPackages, GetParam().lost);
}

// A cut at 0 or 524288 lies inside chunk 0, so all four chunks and acknowledgements are lost (8).
// 1572864 lies inside chunk 1, losing chunks 1 to 3 and their acknowledgements (6). 4194303 is one
// byte short of the image, losing only chunk 3 and its acknowledgement (2).
INSTANTIATE_TEST_SUITE_P(Cuts, EmCut,
                         ::testing::Values(CutCase{0, 8}, CutCase{524288, 8}, CutCase{1572864, 6},
                                           CutCase{4194303, 2}),
                         [](const auto& info) {
                             return "after" + std::to_string(info.param.cutAt) + "bytes";
                         });

TEST_F(CameraClientTest, TvStopRequestStillGetsAWholeFrame) {
    std::vector<CameraCommand> commands;
    std::mutex mutex;
    FakeServer server(TvServer(commands, mutex));
    client_.TvPort = server.port();
    client_.SetTVRegion(50, 0, 0, 1023, 1023, 2, 2);
    // The stop byte is sent as set, and the server still answers with a whole frame.
    client_.TvCommand.stop = 1;
    ASSERT_TRUE(client_.AcquireTV());
    EXPECT_EQ(client_.TvFrame[kTvFrameBytes - 1], PatternByte(kTvFrameBytes - 1));
    client_.SetTVRegion(50, 0, 0, 1023, 1023, 2, 2);  // clears the stop byte again
    ASSERT_TRUE(client_.AcquireTV());
    std::lock_guard lock(mutex);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].stop, 1);
    EXPECT_EQ(commands[1].stop, 0);
    EXPECT_EQ(commands[1].binX, 2);
}

TEST_F(CameraClientTest, TvWithoutBufferFailsWithoutConnecting) {
    std::vector<CameraCommand> commands;
    std::mutex mutex;
    FakeServer server(TvServer(commands, mutex));
    client_.TvPort = server.port();
    // No SetTVRegion, so TvFrame is null and the request fails before connecting.
    EXPECT_FALSE(client_.AcquireTV());
    std::lock_guard lock(mutex);
    EXPECT_TRUE(commands.empty());
}

TEST_F(CameraClientTest, StalledTvFrameTimesOutAndTheNextOneWorks) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool stalled = true;
    FakeServer server([&](platform::TcpSocket& connection) {
        CameraCommandBytes bytes;
        if (!connection.receiveExactly(bytes.data(), bytes.size())) return;
        // Only the first connection stalls; later ones get a frame of 9s.
        if (std::exchange(stalled, false)) {
            released.wait();  // never answers this one
            return;
        }
        std::vector<uint8_t> frame(kTvFrameBytes, 9);
        connection.sendAll(frame.data(), frame.size());
    });
    client_.TvPort = server.port();
    // The first request fails once this 200 ms limit passes.
    client_.TvReceiveTimeout = std::chrono::milliseconds(200);
    client_.SetTVRegion(50, 0, 0, 1023, 1023, 2, 2);
    EXPECT_FALSE(client_.AcquireTV());
    // Lets the first handler return.
    release.set_value();
    client_.TvReceiveTimeout = std::chrono::minutes(2);  // the answered frame arrives on a loaded machine too
    EXPECT_TRUE(client_.AcquireTV());
    EXPECT_EQ(client_.TvFrame[0], 9);
}

// How a server misbehaves after the command: it never answers, it stalls inside the second chunk, or it
// drips the second chunk a byte at a time (each byte well within any per-read time-out).
enum class Stall { BeforeFirstChunk, InSecondChunk, DripsSecondChunk };

std::string StallName(Stall stall) {
    switch (stall) {
        case Stall::BeforeFirstChunk:
            return "BeforeFirstChunk";
        case Stall::InSecondChunk:
            return "InSecondChunk";
        case Stall::DripsSecondChunk:
            return "DripsSecondChunk";
    }
    return "";
}

struct StallCase {
    Stall stall;
    int32_t lost;
};

// Serves a 1024 x 1024 image (four chunks) up to the stall, then holds the connection open until `done`.
FakeServer::Handler StallingEmServer(Stall stall, std::atomic<bool>& done) {
    return [stall, &done](platform::TcpSocket& connection) {
        CameraCommandBytes bytes;
        if (!connection.receiveExactly(bytes.data(), bytes.size())) return;
        std::vector<uint8_t> chunk(kEmChunkBytes, 3);
        uint8_t ack[4];
        if (stall != Stall::BeforeFirstChunk &&
            !(connection.sendAll(chunk.data(), chunk.size()) && connection.receiveExactly(ack, sizeof ack) &&
              connection.sendAll(chunk.data(), 1000))) {
            return;
        }
        while (!done) {
            if (stall == Stall::DripsSecondChunk && !connection.sendAll(chunk.data(), 1)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
}

class EmStall : public CameraClientTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(EmStall, FailsTheRequestAtTheDeadlineAndFreesTheLock) {
    std::atomic<bool> done{false};
    FakeServer server(StallingEmServer(GetParam().stall, done));
    client_.EmPort = server.port();
    // A first chunk that is sent must arrive, however slow the machine; the stall is what times out.
    client_.EmFirstChunkMargin = GetParam().stall == Stall::BeforeFirstChunk ? std::chrono::milliseconds(200)
                                                                             : std::chrono::minutes(5);
    // Later chunks get 200 ms each; a dripping server keeps sending, but the per-chunk deadline
    // still ends the request.
    client_.EmChunkTimeout = std::chrono::milliseconds(200);
    // With exposure 0, the first chunk's deadline is the margin alone.
    client_.SetEMRegion(0, 0, 0, 1023, 1023, 1, 1);
    EXPECT_FALSE(client_.AcquireEM());
    // Lets the server's loop end so the FakeServer can finish.
    done = true;
    EXPECT_EQ(client_.LostPackages, GetParam().lost);
    // Proves RequestEM released CameraLock after the failed request.
    EXPECT_TRUE(client_.CameraLock.try_lock());
    client_.CameraLock.unlock();
}

INSTANTIATE_TEST_SUITE_P(Servers, EmStall,
                         ::testing::Values(StallCase{Stall::BeforeFirstChunk, 8},
                                           StallCase{Stall::InSecondChunk, 6},
                                           StallCase{Stall::DripsSecondChunk, 6}),
                         [](const auto& info) { return StallName(info.param.stall); });

// The first chunk comes after the exposure: its deadline is the exposure time plus the margin.
TEST_F(CameraClientTest, FirstChunkMayTakeTheExposurePlusTheMargin) {
    EmSession session;
    const FakeServer::Handler serve = EmServer(session);
    FakeServer server([&serve](platform::TcpSocket& connection) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the exposure
        serve(connection);
    });
    client_.EmPort = server.port();
    client_.EmFirstChunkMargin = std::chrono::milliseconds(100);
    // 60000 ms exposure plus the 100 ms margin covers the 400 ms wait. The second request has
    // exposure 0, so its 100 ms limit expires, and its single 1 MiB chunk counts as 2 lost.
    client_.SetEMRegion(60000, 0, 0, 511, 511, 1, 1);
    EXPECT_TRUE(client_.AcquireEM());
    client_.SetEMRegion(0, 0, 0, 511, 511, 1, 1);
    EXPECT_FALSE(client_.AcquireEM());
    EXPECT_EQ(client_.LostPackages, 2);
}

TEST_F(CameraClientTest, DrippedTvFrameFailsAtItsDeadline) {
    std::atomic<bool> done{false};
    FakeServer server(DrippingServer(kCameraCommandSize, kTvFrameBytes, done));
    client_.TvPort = server.port();
    client_.TvReceiveTimeout = std::chrono::milliseconds(200);
    client_.SetTVRegion(50, 0, 0, 1023, 1023, 2, 2);
    // The 200 ms limit bounds the whole frame, so a slow trickle still fails.
    EXPECT_FALSE(client_.AcquireTV());
    done = true;
}

TEST_F(CameraClientTest, ShutdownEndsTheRequestInFlightAndFailsEveryLaterOneWithoutConnecting) {
    for (const bool em : {true, false}) {
        SCOPED_TRACE(em ? "EM" : "TV");
        CameraServerClient client;
        std::promise<void> arrived;
        std::atomic<int> connections{0};
        FakeServer server([&](platform::TcpSocket& connection) {
            CameraCommandBytes bytes;
            // Only the first connection signals arrival; a later one would mean a request
            // connected after Shutdown.
            if (++connections == 1 && connection.receiveExactly(bytes.data(), bytes.size()))
                arrived.set_value();
            uint8_t more;
            connection.receiveAll(&more, 1);  // never answers; ends when the client closes
        });
        client.EmPort = server.port();
        client.TvPort = server.port();
        client.SetEMRegion(0, 0, 0, 1023, 1023, 1, 1);
        client.SetTVRegion(50, 0, 0, 1023, 1023, 2, 2);
        // The reply limits are the system's, far beyond the bound below.
        auto acquire = [&client, em] { return em ? client.AcquireEM() : client.AcquireTV(); };
        // Runs the request on another thread, so the main thread can shut the client down while it
        // waits.
        auto request = std::async(std::launch::async, acquire);
        arrived.get_future().wait();
        client.Shutdown();
        // The system reply limits are far longer, so ending within 20 s shows that Shutdown broke
        // the request.
        ASSERT_EQ(request.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_FALSE(request.get());
        EXPECT_FALSE(client.AcquireEM());
        EXPECT_FALSE(client.AcquireTV());
        // The later requests made no connection after Shutdown.
        EXPECT_EQ(connections, 1);
    }
}

}  // namespace
