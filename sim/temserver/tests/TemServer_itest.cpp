// The TEM server stand-in through the system's own client.
#include <gtest/gtest.h>

#include "protocol/ServerAddresses.h"
#include "protocol/TemServerClient.h"
#include "sim/temserver/TemServer.h"
#include "sim/vmic/TemRequest.h"

namespace vmic {
namespace {

// Each test gets a fresh microscope and a server on free ports. microscope_ is declared before
// server_, which holds a reference to it, so it is built first and destroyed last, after the
// server's destructor has stopped it.
class TemServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start(OnEphemeralTemPorts()));
        // The client reads the server's address from TemIP and its ports from its own fields. Only
        // the command and query ports are used here.
        TemIP.Set("127.0.0.1");
        client_.CommandPort = server_.commandPort();
        client_.QueryPort = server_.queryPort();
    }

    // SendCommand fills the message with the reply, so callers read results from the returned
    // message. A failed send fails the test but still returns.
    TemMessage Send(int32_t command, double value1 = 0.0, double value2 = 0.0, int32_t mode = 0,
                    uint8_t flag = 0) {
        TemMessage message = TemRequest(command, value1, value2, mode, flag);
        EXPECT_TRUE(client_.SendCommand(message)) << command;
        return message;
    }

    Microscope microscope_;
    TemServer server_{microscope_};
    TemServerClient client_;
};

TEST_F(TemServerTest, SetCommandsTakeEffectBeforeTheirReply) {
    Send(TEM_SET_STAGE_XY, 1.5e-6, -2e-6);
    Send(TEM_SET_STAGE_Z, 3e-6);
    Send(TEM_SET_STAGE_ALPHA, -40.0);
    Send(TEM_SET_DEFOCUS, -1.2e-6);
    Send(TEM_SET_INTENSITY, 0.52);
    Send(TEM_SET_BEAM_SHIFT, 0.1, 0.2);
    Send(TEM_SET_DIFF_BEAM_SHIFT, 3e-5, -4e-5);
    Send(TEM_SET_LOW_DOSE_MODE, 0, 0, 3);
    // Each get reads back exactly the value that was set, because a set's reply is sent only after
    // the change has been made.
    EXPECT_EQ(Send(TEM_GET_STAGE_X).value1, 1.5e-6);
    EXPECT_EQ(Send(TEM_GET_STAGE_Y).value1, -2e-6);
    EXPECT_EQ(Send(TEM_GET_STAGE_Z).value1, 3e-6);
    EXPECT_EQ(Send(TEM_GET_STAGE_ALPHA).value1, -40.0);
    EXPECT_EQ(Send(TEM_GET_DEFOCUS).value1, -1.2e-6);
    EXPECT_EQ(Send(TEM_GET_INTENSITY).value1, 0.52);
    EXPECT_EQ(Send(TEM_GET_BEAM_SHIFT_X).value1, 0.1);
    EXPECT_EQ(Send(TEM_GET_BEAM_SHIFT_Y).value1, 0.2);
    EXPECT_EQ(Send(TEM_GET_DIFF_BEAM_SHIFT_X).value1, 3e-5);
    EXPECT_EQ(Send(TEM_GET_DIFF_BEAM_SHIFT_Y).value1, -4e-5);
    EXPECT_EQ(Send(TEM_GET_LOW_DOSE_MODE).mode, 3);
    // High tension, magnification and spot come from the default Config, since nothing in this
    // test sets them.
    EXPECT_EQ(Send(TEM_GET_HT).shortValue, 300);
    EXPECT_EQ(Send(TEM_GET_MAG).intValue, 59000);
    EXPECT_EQ(Send(TEM_GET_SPOT).shortValue, 5);
    Send(TEM_RESET_DEFOCUS);
    EXPECT_EQ(Send(TEM_GET_DEFOCUS).value1, 0.0);
}

TEST_F(TemServerTest, QueryPortAnswersTheLowDoseMode) {
    Send(TEM_SET_LOW_DOSE_MODE, 0, 0, 1);
    TemMessage query;
    query.command = TEM_GET_LOW_DOSE_MODE;
    ASSERT_TRUE(client_.SendQuery(query));
    EXPECT_EQ(query.mode, 1);
    const auto logged = microscope_.requests().entries();
    // Only the two requests made by this test are logged, each with the port it arrived on.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].port, server_.commandPort());
    EXPECT_EQ(logged[1].port, server_.queryPort());
    EXPECT_EQ(std::get<TemMessage>(logged[1].request).command, TEM_GET_LOW_DOSE_MODE);
}

TEST_F(TemServerTest, RequestLogKeepsCodesAndFields) {
    Send(TEM_SET_STAGE_XY, 1e-6, 2e-6);
    Send(TEM_BLANK_BEAM, 0, 0, 0, 1);
    const auto moves = microscope_.requests().temRequests(TEM_SET_STAGE_XY);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].value2, 2e-6);
    ASSERT_EQ(microscope_.requests().temRequests(TEM_BLANK_BEAM).size(), 1u);
    EXPECT_EQ(microscope_.requests().temRequests(TEM_BLANK_BEAM)[0].flag, 1);
    // Flag 1 on the blank command took the beam off the camera.
    EXPECT_FALSE(microscope_.snapshot().beamOnCamera);
}

TEST_F(TemServerTest, InjectedFaultsFailTheRequestsTheyName) {
    microscope_.faults().refuseConnections(2);
    TemMessage message;
    message.command = TEM_GET_STAGE_X;
    // Two refusals fail exactly the next two requests, and the third goes through.
    EXPECT_FALSE(client_.SendCommand(message));
    EXPECT_FALSE(client_.SendCommand(message));
    EXPECT_TRUE(client_.SendCommand(message));

    microscope_.faults().failCommand(TEM_SET_STAGE_Z);
    message.command = TEM_SET_STAGE_Z;
    message.value1 = 1e-6;
    EXPECT_FALSE(client_.SendCommand(message));
    EXPECT_EQ(client_.CommandFailed, 1);
    EXPECT_EQ(Send(TEM_GET_STAGE_Z).value1, 0.0);  // a failing command is not carried out

    microscope_.faults().clear();
    // A 300 ms delay outlasts the client's 50 ms receive timeout, so the request fails.
    microscope_.faults().delayReplies(std::chrono::milliseconds(300));
    client_.ReceiveTimeout = std::chrono::milliseconds(50);
    message.command = TEM_GET_STAGE_Y;
    EXPECT_FALSE(client_.SendCommand(message));
}

TEST_F(TemServerTest, ShortOrSilentRequestsDoNotHoldThePort) {
    platform::TcpSocket partial = platform::TcpSocket::connect("127.0.0.1", server_.commandPort());
    // The test sends 20 bytes of a 56-byte request and then closes. The server's read of the whole
    // request fails, and the port keeps serving.
    const uint8_t half[20] = {};
    partial.sendAll(half, sizeof half);
    partial.close();
    EXPECT_EQ(Send(TEM_GET_HT).shortValue, 300);
}

}  // namespace
}  // namespace vmic
