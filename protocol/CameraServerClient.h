#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/win/SocketsInFlight.h"
#include "protocol/CameraCommand.h"
#include "protocol/InstrumentReply.h"

// The client's half of the camera-server protocol: EM images on one port, TV frames on the other, one TCP
// connection per request, both channels serialised by one lock.
class CameraServerClient {
public:
    CameraServerClient() = default;
    CameraServerClient(const CameraServerClient&) = delete;
    CameraServerClient& operator=(const CameraServerClient&) = delete;

    int32_t EmWidth = 0;
    int32_t EmHeight = 0;
    int32_t TvWidth = 0;
    int32_t TvHeight = 0;
    std::atomic<int32_t> LostPackages{0};
    // The two reply buffers, owned by the client (below) and null until their region is set.
    float* EmImage = nullptr;
    uint8_t* TvFrame = nullptr;
    std::mutex CameraLock;
    CameraCommand EmCommand;
    CameraCommand TvCommand;

    // Ports and reply limits; the defaults are the system's, tests point them elsewhere. The first EM chunk
    // may take the exposure plus EmFirstChunkMargin, every later chunk EmChunkTimeout and the whole TV frame
    // TvReceiveTimeout; a reply that takes longer fails the request.
    int EmPort = kCameraEmPort;
    int TvPort = kCameraTvPort;
    std::chrono::milliseconds EmFirstChunkMargin = kEmFirstChunkMargin;
    std::chrono::milliseconds EmChunkTimeout = kEmChunkLimit;
    std::chrono::milliseconds TvReceiveTimeout = kTvFrameLimit;

    // Stores the command and sizes the EM buffer; (0, 0) and nothing changed for a region without image.
    std::pair<int32_t, int32_t> SetEMRegion(int32_t exposureMs, int32_t left, int32_t top, int32_t right,
                                            int32_t bottom, int32_t binX, int32_t binY);
    std::pair<int32_t, int32_t> SetTVRegion(int32_t exposureMs, int32_t left, int32_t top, int32_t right,
                                            int32_t bottom, int32_t binX, int32_t binY);
    // One request each, and how it ended; a request that fails after Shutdown is Cut.
    InstrumentReply RequestEM();
    InstrumentReply RequestTV();
    bool AcquireEM() { return RequestEM() == InstrumentReply::Answered; }
    bool AcquireTV() { return RequestTV() == InstrumentReply::Answered; }
    // The program's close: the requests in flight fail at once, and so does every later one, whatever the
    // server does.
    void Shutdown() { inFlight_.ShutDownAll(); }
    bool IsShutDown() const { return inFlight_.IsShutDown(); }

private:
    platform::TcpSocket Connect(int port);
    // Answered when every chunk came; Stalled when one did not come by its deadline.
    InstrumentReply ReceiveEmReply(platform::TcpSocket& socket, bool connected);
    // The reply of a request that failed: Cut once the client is shut down.
    InstrumentReply Unanswered(InstrumentReply reply) const;

    platform::SocketsInFlight inFlight_;
    std::unique_ptr<float[]> emImageStore_;
    std::unique_ptr<uint8_t[]> tvFrameStore_;
};
