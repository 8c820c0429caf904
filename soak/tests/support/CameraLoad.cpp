#include "support/CameraLoad.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/win/Socket.h"
#include "protocol/ServerAddresses.h"
#include "support/RawClient.h"
#include "talmera4/core/CameraClient.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ListeningPort.h"

namespace {

constexpr const char* kLocal = "127.0.0.1";

// Good EM commands; the last, of 1024 x 512 floats, is two chunks and goes out every 50th request.
const CameraCommand kImages[] = {
    MakeCameraCommand(10, 0, 0, 63, 63, 1, 1),
    MakeCameraCommand(20, 100, 200, 355, 391, 2, 2),
    MakeCameraCommand(5, 512, 256, 559, 335, 1, 2),
    MakeCameraCommand(10, 0, 0, 1023, 511, 1, 1),
};
constexpr size_t kTwoChunks = std::size(kImages) - 1;
constexpr int kTwoChunksEvery = 50;
// Every fifth good request is a TV frame. Each has an exposure of its own, which restarts the live view, so
// that each frame is the first of a view, which the stand-ins make alike whatever the exposure. The hostile
// clients' TV command has an exposure that no good one has.
constexpr int kFrameEvery = 5;
constexpr int kTvExposureMs = 10;

void SendRecord(platform::TcpSocket& socket, const CameraCommand& command,
                size_t bytes = kCameraCommandSize) {
    const CameraCommandBytes encoded = EncodeCameraCommand(command);
    socket.sendAll(encoded.data(), bytes);
}

}  // namespace

CameraLoad::CameraLoad(uint16_t emPort, uint16_t tvPort, int clients, const Expected& expected)
    : emPort_(emPort), tvPort_(tvPort), tv_(MakeCameraCommand(kTvExposureMs, 0, 0, 1023, 1023, 2, 2)) {
    CameraIP.Set(kLocal);
    for (int i = 0; i < clients; ++i) {
        auto client = std::make_unique<CCameraClient>();
        client->EmPort = emPort;
        client->TvPort = tvPort;
        clients_.push_back(std::move(client));
    }
    for (const CameraCommand& command : kImages) expected_.push_back(expected(command));
}

CameraLoad::~CameraLoad() = default;

bool CameraLoad::Prepare() {
    CCameraClient& client = *clients_.front();
    if (!Frame(client, 1).empty()) return false;
    // A frame of one grey level is what a failed request gets.
    return std::count(frame_.begin(), frame_.end(), frame_.front()) != static_cast<long>(frame_.size());
}

std::string CameraLoad::Good(int client, int index) {
    CCameraClient& camera = *clients_[static_cast<size_t>(client)];
    if (index % kFrameEvery == 0) return Frame(camera, kTvExposureMs + 1 + index);
    const size_t which =
        index % kTwoChunksEvery == 1 ? kTwoChunks : static_cast<size_t>(index / kFrameEvery) % kTwoChunks;
    return Image(camera, which);
}

std::string CameraLoad::Image(CCameraClient& client, size_t which) {
    const CameraCommand& c = kImages[which];
    const auto [w, h] = client.SetEMRegion(c.exposureMs, c.left, c.top, c.right, c.bottom, c.binX, c.binY);
    if (!client.AcquireEM()) return "EM request failed, lost packages " + std::to_string(client.LostPackages);
    if (client.LostPackages != 0) return "EM request lost packages";
    const std::vector<float>& expected = expected_[which];
    if (expected.size() != static_cast<size_t>(w) * h ||
        std::memcmp(expected.data(), client.EmImage, expected.size() * sizeof(float)) != 0) {
        return "EM image " + std::to_string(w) + "x" + std::to_string(h) + " differs from the camera's";
    }
    return "";
}

std::string CameraLoad::Frame(CCameraClient& client, int exposureMs) {
    const CameraCommand& c = tv_;
    client.SetTVRegion(exposureMs, c.left, c.top, c.right, c.bottom, c.binX, c.binY);
    if (!client.AcquireTV()) return "TV request failed";
    if (frame_.empty()) frame_.assign(client.TvFrame, client.TvFrame + kTvFrameBytes);
    if (std::memcmp(frame_.data(), client.TvFrame, kTvFrameBytes) != 0) return "TV frame differs";
    return "";
}

void CameraLoad::Bad(int index, Hostile kind) const {
    // The hostile kinds take turns every ten requests; after each round of them the other port.
    const bool tv = (index / 60) % 2 == 1;
    platform::TcpSocket socket = ConnectLocal(tv ? tvPort_ : emPort_);
    if (!socket.valid()) return;
    // On the EM port an image of two chunks.
    const CameraCommand command = tv ? tv_ : kImages[kTwoChunks];
    switch (kind) {
        case Hostile::MidChunkDisconnect: {
            SendRecord(socket, command);
            std::vector<uint8_t> part(tv ? 1000 : 65536);
            socket.receiveAll(part.data(), part.size(), platform::DeadlineAfter(std::chrono::seconds(10)));
            return;  // closed with the rest of the reply on its way
        }
        case Hostile::ShortCommand:
            SendRecord(socket, command, 12);
            return;
        case Hostile::WrongAcknowledgement: {
            // EM: the first chunk answered with a length that is not the next one's. TV, which has no
            // acknowledgement: one sent all the same after the frame.
            SendRecord(socket, command);
            std::vector<uint8_t> chunk(tv ? kTvFrameBytes : kEmChunkBytes);
            socket.receiveAll(chunk.data(), chunk.size(), platform::DeadlineAfter(std::chrono::seconds(10)));
            const int32_t wrong = 12345;
            socket.sendAll(&wrong, sizeof wrong);
            ReadUntilClosed(socket);
            return;
        }
        case Hostile::HugeSize: {
            // An area of the whole int32 range, or a binning of 0 or below.
            const CameraCommand huge =
                (index / 120) % 2 == 0
                    ? MakeCameraCommand(INT32_MAX, 0, 0, INT32_MAX - 1, INT32_MAX - 1, 1, 1)
                    : MakeCameraCommand(10, 0, 0, 1023, 1023, 0, -1);
            SendRecord(socket, huge);
            ReadUntilClosed(socket);
            return;
        }
        case Hostile::Silent:
        case Hostile::Garbage:
        case Hostile::Idle:
            ActAsAnyProtocol(kind, socket, index, kCameraCommandSize);
            return;
    }
}

std::optional<CameraPorts> ReadCameraPorts(ChildProcess& server) {
    std::optional<uint16_t> em, tv;
    while (!em || !tv) {
        const auto line = server.readLine(std::chrono::seconds(60));
        if (!line) return std::nullopt;
        if (auto port = PortIn(*line, "Listening on port: ")) em = port;
        if (auto port = PortIn(*line, "Listening on TV port: ")) tv = port;
    }
    return CameraPorts{*em, *tv};
}
