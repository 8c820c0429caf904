// temsim under load: a dozen TEM clients at once on both ports, one request in ten hostile. The state is set
// to known values first; the good requests read it or set it to the same values again, so that every reply
// is known: the request's record with the result of its command.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ServerAddresses.h"
#include "support/LoadRun.h"
#include "support/RawClient.h"
#include "talmera4/core/TemClient.h"
#include "testsupport/ChildProcess.h"

namespace {

// What the run sets before it starts.
constexpr double kDefocus = -1.5e-6;
// Dyadic fractions such as 0.4375 = 7/16 are exact in a double, and Good compares replies by their
// encoded bytes, so any value read back must equal these exactly.
constexpr double kIntensity = 0.4375;
constexpr double kShiftX = 0.125, kShiftY = -0.25;
constexpr double kDiffShiftX = 0.5, kDiffShiftY = 0.75;
constexpr int32_t kMode = 1;

// Only the command and the two values are set; every other field keeps TemMessage's default, on
// request and expected alike.
TemMessage Message(int32_t command, double value1 = 0.0, double value2 = 0.0) {
    TemMessage message;
    message.command = command;
    message.value1 = value1;
    message.value2 = value2;
    return message;
}

// One CTemClient per load client, all on the same local ports, plus the constant readings Prepare
// collects; Prepare must succeed before Good runs, since Good's default case takes an index modulo
// constants_.size().
class TemLoad {
public:
    TemLoad(uint16_t commandPort, uint16_t queryPort, int clients)
        : command_(commandPort), query_(queryPort) {
        TemIP.Set("127.0.0.1");
        for (int i = 0; i < clients; ++i) {
            auto client = std::make_unique<CTemClient>();
            client->CommandPort = commandPort;
            client->QueryPort = queryPort;
            clients_.push_back(std::move(client));
        }
    }

    // Sets the known state and reads what does not change (high tension, magnification, spot, stage).
    bool Prepare() {
        // The first client alone writes the state before the load, so every later good request
        // meets the same values.
        CTemClient& client = *clients_.front();
        TemMessage sets[] = {Message(TEM_SET_DEFOCUS, kDefocus), Message(TEM_SET_INTENSITY, kIntensity),
                             Message(TEM_SET_BEAM_SHIFT, kShiftX, kShiftY),
                             Message(TEM_SET_DIFF_BEAM_SHIFT, kDiffShiftX, kDiffShiftY),
                             Message(TEM_SET_LOW_DOSE_MODE)};
        // Message takes no mode, so the low-dose set, fifth in the array, gets its mode here.
        sets[4].mode = kMode;
        for (TemMessage& set : sets) {
            if (!client.SendCommand(set)) return false;
        }
        // SendCommand writes the reply into the message, as Good also relies on, so each stored
        // get is a whole reply: the expected record for later reads of that code.
        for (int32_t code : {TEM_GET_HT, TEM_GET_MAG, TEM_GET_SPOT, TEM_GET_STAGE_X, TEM_GET_STAGE_Y,
                             TEM_GET_STAGE_Z, TEM_GET_STAGE_ALPHA}) {
            TemMessage get = Message(code);
            if (!client.SendCommand(get)) return false;
            constants_.push_back(get);
        }
        return true;
    }

    std::string Good(int client, int index) {
        CTemClient& tem = *clients_[static_cast<size_t>(client)];
        // Each request its own record of the expected reply, the request itself with its result.
        TemMessage request, expected;
        // The index picks the request: index 37 gives 37 % 16 = 5, a read of beam shift Y; index
        // 45 gives 13, the default case, whose constant is (45 / 16) % 7 = 2, the spot.
        const int which = index % 16;
        bool query = false;
        switch (which) {
            case 0:
                request = Message(TEM_GET_DEFOCUS);
                expected = Message(TEM_GET_DEFOCUS, kDefocus);
                break;
            case 1:
                // Sets repeat the prepared values, so the state other clients read never changes,
                // and the reply must echo the request.
                request = expected = Message(TEM_SET_DEFOCUS, kDefocus);
                break;
            case 2:
                request = Message(TEM_GET_INTENSITY);
                expected = Message(TEM_GET_INTENSITY, kIntensity);
                break;
            case 3:
                request = expected = Message(TEM_SET_INTENSITY, kIntensity);
                break;
            case 4:
                request = Message(TEM_GET_BEAM_SHIFT_X);
                expected = Message(TEM_GET_BEAM_SHIFT_X, kShiftX);
                break;
            case 5:
                request = Message(TEM_GET_BEAM_SHIFT_Y);
                expected = Message(TEM_GET_BEAM_SHIFT_Y, kShiftY);
                break;
            case 6:
                request = expected = Message(TEM_SET_BEAM_SHIFT, kShiftX, kShiftY);
                break;
            case 7:
                request = Message(TEM_GET_DIFF_BEAM_SHIFT_X);
                expected = Message(TEM_GET_DIFF_BEAM_SHIFT_X, kDiffShiftX);
                break;
            case 8:
                request = Message(TEM_GET_DIFF_BEAM_SHIFT_Y);
                expected = Message(TEM_GET_DIFF_BEAM_SHIFT_Y, kDiffShiftY);
                break;
            case 9:
                request = expected = Message(TEM_SET_LOW_DOSE_MODE);
                request.mode = expected.mode = kMode;
                break;
            case 10:
            case 11:
                // Cases 10 and 11 read the same mode, 10 on the command port and 11 on the query
                // port.
                query = which == 11;
                request = Message(TEM_GET_LOW_DOSE_MODE);
                expected = request;
                expected.mode = kMode;
                break;
            default: {
                // The four default cases of one block of sixteen indexes read the same constant,
                // and each next block reads the next one, wrapping over the list.
                const TemMessage& constant = constants_[static_cast<size_t>(index / 16) % constants_.size()];
                request = Message(constant.command);
                expected = constant;
                break;
            }
        }
        // The send overwrites request with the reply, and comparing encoded bytes checks every
        // field, not just the value.
        const bool sent = query ? tem.SendQuery(request) : tem.SendCommand(request);
        if (!sent) return "command " + std::to_string(expected.command) + " failed";
        if (EncodeTemMessage(request) != EncodeTemMessage(expected)) {
            return "reply to command " + std::to_string(expected.command) + " differs";
        }
        return "";
    }

    // Each hostile act uses a new connection of its own, or does nothing if none is made; blocks
    // of 60 indexes alternate ports, e.g. index 75 gives 75 / 60 = 1, odd, so the query port.
    void Bad(int index, Hostile kind) const {
        platform::TcpSocket socket = ConnectLocal((index / 60) % 2 == 0 ? command_ : query_);
        if (!socket.valid()) return;
        const TemMessageBytes request = EncodeTemMessage(Message(TEM_GET_DEFOCUS));
        switch (kind) {
            // Sends a whole request and reads only the first 20 bytes of the reply, waiting at
            // most ten seconds, leaving the rest unread.
            case Hostile::MidChunkDisconnect: {
                socket.sendAll(request.data(), request.size());
                uint8_t part[20];
                socket.receiveAll(part, sizeof part, platform::DeadlineAfter(std::chrono::seconds(10)));
                return;
            }
            case Hostile::ShortCommand:
                // Only the first 20 bytes of the request go out before the connection is given up.
                socket.sendAll(request.data(), 20);
                return;
            case Hostile::WrongAcknowledgement:
                // A second request on the connection of the first, which takes one only.
                socket.sendAll(request.data(), request.size());
                socket.sendAll(request.data(), request.size());
                ReadUntilClosed(socket);
                return;
            case Hostile::HugeSize: {
                // A request followed by 4 MiB more.
                std::vector<uint8_t> huge(4u << 20);
                std::copy(request.begin(), request.end(), huge.begin());
                socket.sendAll(huge.data(), huge.size());
                ReadUntilClosed(socket);
                return;
            }
            case Hostile::Silent:
            case Hostile::Garbage:
            case Hostile::Idle:
                ActAsAnyProtocol(kind, socket, index, kTemMessageSize);
                return;
        }
    }

private:
    uint16_t command_, query_;
    std::vector<std::unique_ptr<CTemClient>> clients_;
    // Filled by Prepare in the order of its reads: high tension, magnification, spot, then the
    // four stage axes.
    std::vector<TemMessage> constants_;
};

TEST(TemsimSoak, AnswersEveryGoodRequestAmongHostileClients) {
    // Each port is given as 0 and read back from temsim's output; the state port is read but not
    // used.
    ChildProcess temsim(
        {BuiltProgram("sim/temserver/temsim"), "--port", "0", "--query-port", "0", "--state-port", "0"});
    const uint16_t commandPort = ReadPort(temsim, "command");
    const uint16_t queryPort = ReadPort(temsim, "query");
    ReadPort(temsim, "state");
    ASSERT_NE(queryPort, 0);
    temsim.drainOutput();

    const LoadPlan plan = SoakPlan();
    TemLoad load(commandPort, queryPort, plan.clients);
    ASSERT_TRUE(load.Prepare());
    LoadRun run("temsim", temsim.pid(), plan);
    const LoadFigures figures = run.Run([&load](int client, int index) { return load.Good(client, index); },
                                        [&load](int, int index, Hostile kind) { load.Bad(index, kind); });
    ReportFigures(figures);
    // The request log keeps every request (up to its capacity), about 150 bytes each.
    ExpectSound(figures, RssBoundKiB(plan.requests, 150));
    EXPECT_EQ(temsim.terminate(), 0);
}

}  // namespace
