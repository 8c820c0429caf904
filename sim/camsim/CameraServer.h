#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/vmic/Cameras.h"
#include "sim/vmic/Faults.h"
#include "sim/vmic/PortServer.h"
#include "sim/vmic/RequestLog.h"
#include "sim/vmic/StateSource.h"

namespace vmic {

struct CameraServerOptions {
    std::string address = "127.0.0.1";
    uint16_t emPort = kCameraEmPort;  // 0: ephemeral
    uint16_t tvPort = kCameraTvPort;
    bool reuseEmImages = false;      // render an EM command once and serve the same image again (benchmarks)
    bool realTimeExposures = false;  // wait the exposure time before replying
    ConnectionLimits limits = {};
    // Told what each EM image rendered truly shows, in order.
    std::function<void(const EmImageTruth&)> emTruth;
};

// The camera-protocol stand-in: EM images in acknowledged chunks on one port, 512 x 512 TV frames on the
// other, rendered from the virtual microscope's state at the time of the request. Every command is checked
// against the sensor before anything is allocated or rendered; a bad one is answered by closing.
class CameraServer {
public:
    CameraServer(const Config& config, StateSource& state);
    ~CameraServer() { stop(); }

    bool start(const CameraServerOptions& options);
    uint16_t emPort() const { return em_.port(); }
    uint16_t tvPort() const { return tv_.port(); }
    void stop();

    RequestLog& requests() { return requests_; }
    Faults& faults() { return faults_; }
    bool liveViewOn() const { return liveView_; }

private:
    void serveEm(platform::TcpSocket& connection, platform::Deadline deadline);
    void serveTv(platform::TcpSocket& connection, platform::Deadline deadline);
    bool readCommand(platform::TcpSocket& connection, platform::Deadline deadline, uint16_t port,
                     CameraCommand& command);
    platform::Deadline replyDeadline() const { return platform::DeadlineAfter(options_.limits.reply); }
    std::shared_ptr<const std::vector<float>> emImage(const Snapshot& state, const CameraCommand& command);
    void waitExposure(const CameraCommand& command) const;

    Config config_;
    StateSource& state_;
    EmCamera emCamera_;
    TvCamera tvCamera_;
    CameraServerOptions options_;
    PortServer em_;
    PortServer tv_;
    RequestLog requests_;
    Faults faults_;
    std::atomic<bool> liveView_{false};
    std::atomic<uint64_t> emFrames_{0};
    std::atomic<uint64_t> tvFrames_{0};
    std::mutex emRenderMutex_;  // one EM render at a time: each already spreads over the cores
    CameraCommandBytes reusedCommand_{};
    std::shared_ptr<const std::vector<float>> reusedImage_;
};

}  // namespace vmic
