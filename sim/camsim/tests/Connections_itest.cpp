// How temsim's and camsim's ports share themselves out: a silent or dripping client holds one connection
// until its request's deadline, never a port, and camsim reads the state on temsim's own lane.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/CameraServerClient.h"
#include "protocol/ServerAddresses.h"
#include "protocol/TemServerClient.h"
#include "sim/camsim/CameraServer.h"
#include "sim/temserver/TemServer.h"
#include "sim/vmic/TemRequest.h"

namespace vmic {
namespace {

using std::chrono::milliseconds;

// What a bad client may take for its request in the tests where it holds a connection, and how long a
// good client then waits for its reply.
constexpr milliseconds kLongRequests{300000};
constexpr milliseconds kPatientClient{120000};

// Sends up to `bytes` bytes one at a time, 100 ms apart, until it has sent them all, the server has closed
// the connection or it is destroyed.
class DrippingClient {
public:
    DrippingClient(uint16_t port, size_t bytes)
        : socket_(platform::TcpSocket::connect("127.0.0.1", port)), thread_([this, bytes] {
              const uint8_t byte = 0;
              while (!stop_ && sent_ < bytes && socket_.sendAll(&byte, 1)) {
                  ++sent_;
                  std::this_thread::sleep_for(milliseconds(100));
              }
          }) {}
    ~DrippingClient() { join(); }

    // Waits for the end and returns how many bytes went out.
    size_t join() {
        if (thread_.joinable()) thread_.join();
        return sent_;
    }
    void stop() { stop_ = true; }

private:
    platform::TcpSocket socket_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> sent_{0};
    std::thread thread_;
};

// temsim and camsim in this process, camsim reading the state over temsim's state port as the program
// does, with the given limit on each request.
class Stand {
public:
    explicit Stand(milliseconds requestTime) : state_("127.0.0.1", startTem(requestTime)) {
        CameraServerOptions cameraOptions;
        cameraOptions.emPort = cameraOptions.tvPort = 0;
        cameraOptions.limits.request = requestTime;
        running_ = running_ && camera_.start(cameraOptions);
        TemIP.Set("127.0.0.1");
        CameraIP.Set("127.0.0.1");
        temClient.CommandPort = tem_.commandPort();
        temClient.QueryPort = tem_.queryPort();
        cameraClient.EmPort = camera_.emPort();
        cameraClient.TvPort = camera_.tvPort();
        cameraClient.SetEMRegion(100, 0, 0, 511, 511, 1, 1);
        cameraClient.SetTVRegion(50, 0, 0, 1023, 1023, 2, 2);
    }

    bool running() const { return running_; }
    uint16_t port(int which) const {
        const uint16_t ports[] = {tem_.commandPort(), tem_.queryPort(), camera_.emPort(), camera_.tvPort()};
        return ports[which];
    }
    Microscope& microscope() { return microscope_; }
    uint16_t statePort() const { return tem_.statePort(); }

    TemServerClient temClient;
    CameraServerClient cameraClient;

private:
    // Starts temsim and returns its state port.
    uint16_t startTem(milliseconds requestTime) {
        TemServerOptions options = OnEphemeralTemPorts();
        options.limits.request = requestTime;
        running_ = tem_.start(options);
        return tem_.statePort();
    }

    bool running_ = false;
    Microscope microscope_;
    TemServer tem_{microscope_};
    RemoteState state_;
    CameraServer camera_{Config(), state_};
};

// One port of the stand-ins: its index in Stand::port, the size of its request, and a good request on it.
struct PortCase {
    const char* name;
    int which;
    size_t requestBytes;
    std::function<bool(Stand&)> good;
};

bool GoodTemCommand(Stand& stand) {
    TemMessage message = TemRequest(TEM_GET_HT);
    return stand.temClient.SendCommand(message) && message.shortValue == 300;
}

bool GoodTemQuery(Stand& stand) {
    TemMessage message = TemRequest(TEM_GET_LOW_DOSE_MODE);
    return stand.temClient.SendQuery(message);
}

const PortCase kPorts[] = {
    {"TemCommand", 0, kTemMessageSize, GoodTemCommand},
    {"TemQuery", 1, kTemMessageSize, GoodTemQuery},
    {"CameraEm", 2, kCameraCommandSize, [](Stand& stand) { return stand.cameraClient.AcquireEM(); }},
    {"CameraTv", 3, kCameraCommandSize, [](Stand& stand) { return stand.cameraClient.AcquireTV(); }},
};

void PrintTo(const PortCase& port, std::ostream* out) {
    *out << port.name;
}

class EveryPort : public ::testing::TestWithParam<PortCase> {};

// The bad clients' requests may take five minutes, the good client waits two at most: a port served one
// connection at a time would fail it.
TEST_P(EveryPort, ServesAGoodRequestBesideASilentAndADrippingClient) {
    Stand stand(kLongRequests);
    ASSERT_TRUE(stand.running());
    stand.temClient.ReceiveTimeout = kPatientClient;
    stand.cameraClient.EmFirstChunkMargin = kPatientClient;
    stand.cameraClient.TvReceiveTimeout = kPatientClient;
    const uint16_t port = stand.port(GetParam().which);
    platform::TcpSocket silent = platform::TcpSocket::connect("127.0.0.1", port);
    ASSERT_TRUE(silent.valid());
    DrippingClient dripping(port, GetParam().requestBytes);
    EXPECT_TRUE(GetParam().good(stand));
    dripping.stop();
}

// A byte every 100 ms keeps any per-read time-out happy; the deadline of the whole request ends it.
TEST_P(EveryPort, EndsADrippingRequestAtItsDeadline) {
    Stand stand(milliseconds(300));
    ASSERT_TRUE(stand.running());
    DrippingClient dripping(stand.port(GetParam().which), GetParam().requestBytes);
    EXPECT_LT(dripping.join(), GetParam().requestBytes);
    EXPECT_TRUE(GetParam().good(stand));
}

INSTANTIATE_TEST_SUITE_P(Stands, EveryPort, ::testing::ValuesIn(kPorts),
                         [](const auto& info) { return std::string(info.param.name); });

// Every connection temsim's command port serves at once is taken by a silent client, and more wait behind
// them; camsim still reads the state on its own lane.
TEST(StateLane, SilentClientsOnTheCommandPortDoNotFailCameraRequests) {
    Stand stand(kLongRequests);
    ASSERT_TRUE(stand.running());
    stand.cameraClient.EmFirstChunkMargin = kPatientClient;
    stand.cameraClient.TvReceiveTimeout = kPatientClient;
    std::vector<platform::TcpSocket> silent;
    for (int i = 0; i < PortServer::kConnectionsAtOnce + 2; ++i) {
        silent.push_back(platform::TcpSocket::connect("127.0.0.1", stand.port(0)));
        ASSERT_TRUE(silent.back().valid());
    }
    EXPECT_TRUE(stand.cameraClient.AcquireEM());
    EXPECT_TRUE(stand.cameraClient.AcquireTV());
}

TEST(StateLane, AnswersOnlyTheStateRequests) {
    Stand stand(milliseconds(5000));
    ASSERT_TRUE(stand.running());
    stand.temClient.CommandPort = stand.statePort();
    const double z = stand.microscope().snapshot().stageZ;
    TemMessage move = TemRequest(TEM_SET_STAGE_Z, z + 2e-6);
    EXPECT_FALSE(stand.temClient.SendCommand(move));
    EXPECT_EQ(stand.microscope().snapshot().stageZ, z);
    TemMessage optics = TemRequest(SIM_GET_OPTICS);
    EXPECT_TRUE(stand.temClient.SendCommand(optics));
    EXPECT_EQ(optics.shortValue, 300);
    EXPECT_TRUE(stand.microscope().requests().entries().empty());  // the lane is not the system's traffic
}

}  // namespace
}  // namespace vmic
