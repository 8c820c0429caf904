#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>

#include "talmera4/core/CameraCommand.h"

namespace platform {
class TcpSocket;
}

// Talmera4's client of the camera-server protocol: EM images on one port, TV frames on the other, one TCP
// connection per request, both channels serialised by one lock.
struct CCameraClient {
    CCameraClient() = default;
    ~CCameraClient();
    CCameraClient(const CCameraClient&) = delete;
    CCameraClient& operator=(const CCameraClient&) = delete;

    int32_t EmWidth = 0;
    int32_t EmHeight = 0;
    int32_t TvWidth = 0;
    int32_t TvHeight = 0;
    std::atomic<uint8_t> RequestFailed{0};  // set and tested by the camera modules, not by the client
    std::atomic<int32_t> LostPackages{0};
    float* EmImage = nullptr;
    uint8_t* TvFrame = nullptr;
    std::mutex CameraLock;
    CameraCommand EmCommand;
    CameraCommand TvCommand;

    // Ports and receive time-outs; the defaults are the system's, tests point them elsewhere. A zero time-out
    // waits without limit (EM exposures and stacks can take tens of seconds).
    int EmPort = kCameraEmPort;
    int TvPort = kCameraTvPort;
    std::chrono::milliseconds EmReceiveTimeout{0};
    std::chrono::milliseconds TvReceiveTimeout{10000};

    // Stores the command and sizes the EM buffer; (0, 0) and nothing changed for a region without image.
    std::pair<int32_t, int32_t> SetEMRegion(int32_t exposureMs, int32_t left, int32_t top, int32_t right,
                                            int32_t bottom, int32_t binX, int32_t binY);
    std::pair<int32_t, int32_t> SetTVRegion(int32_t exposureMs, int32_t left, int32_t top, int32_t right,
                                            int32_t bottom, int32_t binX, int32_t binY);
    bool AcquireEM();
    bool AcquireTV();

private:
    platform::TcpSocket Connect(int port, std::chrono::milliseconds receiveTimeout);
    bool ReceiveEmReply(platform::TcpSocket& socket, bool connected);
};
