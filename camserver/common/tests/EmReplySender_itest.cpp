// The EM reply of an image still being made: chunks leave as their pixels become final, and a reply whose
// pixels stop coming is cut, never carrying a pixel that was not final.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>
#include <thread>
#include <vector>

#include "camserver/common/EmReplySender.h"
#include "platform/win/SocketRecord.h"

namespace {

// 640 x 1024 floats: 2.5 MiB, three chunks of 1 MiB, 1 MiB and 0.5 MiB.
constexpr CameraImageSize kSize{640, 1024};
constexpr size_t kPixels = size_t{640} * 1024;
constexpr size_t kChunkPixels = kEmChunkBytes / sizeof(float);

// A client of the protocol: each whole chunk into image and acknowledged with the next one's length; the
// number of whole chunks received before the reply ended.
int ReceiveChunks(platform::TcpSocket& socket, std::vector<float>& image) {
    const int64_t total = static_cast<int64_t>(image.size() * sizeof(float));
    auto* bytes = reinterpret_cast<uint8_t*>(image.data());
    int chunks = 0;
    for (int64_t k = 0; EmChunkLength(total, k) > 0; ++k) {
        const auto deadline = platform::DeadlineAfter(std::chrono::seconds(30));
        if (!socket.receiveExactly(bytes + k * static_cast<int64_t>(kEmChunkBytes),
                                   static_cast<size_t>(EmChunkLength(total, k)), deadline))
            break;
        ++chunks;
        uint8_t ack[4];
        platform::putField(ack, 0, static_cast<int32_t>(EmChunkLength(total, k + 1)));
        if (!socket.sendAll(ack, sizeof ack, deadline)) break;
    }
    return chunks;
}

struct Connection {
    Connection() {
        platform::TcpListener listener = platform::TcpListener::listen("127.0.0.1", 0);
        client = platform::TcpSocket::connect("127.0.0.1", listener.port());
        server = listener.accept();
    }
    platform::TcpSocket client;
    platform::TcpSocket server;
};

// True when a byte arrives within the time; it is not taken.
bool ByteArrives(const platform::TcpSocket& socket, std::chrono::milliseconds within) {
    pollfd readable{socket.fd(), POLLIN, 0};
    return ::poll(&readable, 1, static_cast<int>(within.count())) > 0;
}

TEST(EmReplySender, SendsTheImageAsItsPixelsBecomeFinalInPiecesOfAnySize) {
    Connection connection;
    ASSERT_TRUE(connection.server.valid());
    // Pixels not yet final hold a value the image never has: a chunk sent early would carry it.
    std::vector<float> image(kPixels, -1.0f);
    EmReplySender reply(connection.server, image.data(), kSize, std::chrono::seconds(30));
    EXPECT_FALSE(reply.Started());
    // All of the first chunk but its last pixel: nothing leaves.
    for (size_t i = 0; i + 1 < kChunkPixels; ++i) image[i] = static_cast<float>(i);
    reply.Ready(kChunkPixels - 1);
    EXPECT_TRUE(reply.Started());
    EXPECT_FALSE(ByteArrives(connection.client, std::chrono::milliseconds(300)));

    std::vector<float> received(kPixels, 0.0f);
    int chunks = 0;
    std::thread client([&] { chunks = ReceiveChunks(connection.client, received); });
    constexpr size_t kPiece = 100003;
    for (size_t done = kChunkPixels - 1; done < kPixels;) {
        const size_t end = std::min(kPixels, done + kPiece);
        for (size_t i = done; i < end; ++i) image[i] = static_cast<float>(i);
        reply.Ready(end);
        done = end;
    }
    EXPECT_TRUE(reply.Finish());
    client.join();
    EXPECT_EQ(chunks, 3);
    for (size_t i = 0; i < kPixels; ++i) ASSERT_EQ(received[i], static_cast<float>(i)) << i;
}

TEST(EmReplySender, AReplyWhosePixelsStopComingIsCutWithoutAChunkThatWasNotFinal) {
    struct Case {
        size_t ready;
        int wholeChunks;
    };
    const Case cases[] = {{0, 0}, {kChunkPixels - 1, 0}, {kChunkPixels, 1}, {kPixels - 1, 2}};
    for (const Case& c : cases) {
        Connection connection;
        ASSERT_TRUE(connection.server.valid());
        std::vector<float> image(kPixels, 7.0f);
        std::vector<float> received(kPixels, 0.0f);
        int chunks = -1;
        std::thread client([&] { chunks = ReceiveChunks(connection.client, received); });
        EmReplySender reply(connection.server, image.data(), kSize, std::chrono::seconds(30));
        if (c.ready > 0) reply.Ready(c.ready);
        EXPECT_FALSE(reply.Finish()) << c.ready;
        client.join();
        // The chunks that were final may or may not have gone before the cut; no other did.
        EXPECT_LE(chunks, c.wholeChunks) << c.ready;
        // The client sees the end of the connection, not more bytes.
        uint8_t more = 0;
        EXPECT_EQ(connection.client.receiveAll(&more, 1, platform::DeadlineAfter(std::chrono::seconds(10))),
                  0u)
            << c.ready;
    }
}

TEST(EmReplySender, AClientThatStopsAcknowledgingEndsTheReplyWithinTheChunkLimit) {
    Connection connection;
    ASSERT_TRUE(connection.server.valid());
    std::vector<float> image(kPixels, 1.0f);
    EmReplySender reply(connection.server, image.data(), kSize, std::chrono::milliseconds(200));
    reply.Ready(kPixels);
    // Nothing is read or acknowledged by the client.
    EXPECT_FALSE(reply.Finish());
}

}  // namespace
