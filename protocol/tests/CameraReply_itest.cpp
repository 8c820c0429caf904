/*
 * Integration test of SendEmImage over loopback. A client reads the two chunks of a 65 x 4033
 * float image and answers each with a scripted acknowledgement. The test checks the server's
 * result and how many bytes the client got. Only the acknowledgements 4 then 0 complete the image.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/win/SocketRecord.h"
#include "protocol/CameraReply.h"

namespace {

struct AckCase {
    std::vector<int32_t> acks;  // sent after each chunk
    bool whole;                 // the server's result
    size_t bytes;               // bytes the client gets
};

class EmReply : public testing::TestWithParam<AckCase> {};

// 65 x 4033 floats are two chunks, 1048576 and 4 bytes, acknowledged 4 and 0; any other acknowledgement ends
// the reply at once, without a further byte.
TEST_P(EmReply, FollowsRightAcknowledgementsOnly) {
    const AckCase& c = GetParam();
    platform::TcpListener listener = platform::TcpListener::listen("127.0.0.1", 0);
    std::vector<float> image(262145, 1.0f);
    // Starts opposite to the expected result, so a server that never sets it fails the check.
    bool whole = !c.whole;
    std::thread server([&] {
        platform::TcpSocket connection = listener.accept();
        whole = SendEmImage(connection, image.data(), {65, 4033}, std::chrono::seconds(10));
    });
    platform::TcpSocket client = platform::TcpSocket::connect("127.0.0.1", listener.port());
    // One byte beyond the image, so a stray extra byte has room to be counted.
    std::vector<uint8_t> reply(1048580 + 1);
    const size_t chunks[] = {1048576, 4};
    size_t got = 0;
    for (size_t i = 0; i < c.acks.size(); ++i) {
        got += client.receiveAll(reply.data() + got, chunks[i],
                                 platform::DeadlineAfter(std::chrono::seconds(10)));
        uint8_t bytes[4];
        platform::putField(bytes, 0, c.acks[i]);
        client.sendAll(bytes, sizeof bytes);
    }
    server.join();
    // Read after the server has finished; any byte sent beyond the image would raise got above the
    // expected count.
    got += client.receiveAll(reply.data() + got, 1, platform::DeadlineAfter(std::chrono::seconds(10)));
    EXPECT_EQ(whole, c.whole);
    EXPECT_EQ(got, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Acks, EmReply,
                         testing::Values(AckCase{{4, 0}, true, 1048580}, AckCase{{1048576}, false, 1048576},
                                         AckCase{{4, 4}, false, 1048580}, AckCase{{-1}, false, 1048576}));

}  // namespace
