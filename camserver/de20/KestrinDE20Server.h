#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camserver/common/CameraRequest.h"
#include "camserver/common/ServerLimits.h"
#include "camserver/common/ServerPorts.h"
#include "camserver/de20/DE20Camera.h"
#include "camserver/de20/DE20Requests.h"
#include "camserver/de20/DE20Settings.h"

struct KestrinDE20ServerOptions : CameraServerOptions {};

// KestrinDE20's two listen threads over the one camera: EM images on one port (TCP_NODELAY, send buffer
// only) and TV frames on the other (both buffers). Each request's camera work is one camera transaction;
// requests wait until Open (the dialog's start-up is over).
class KestrinDE20Server {
public:
    // values: the dialog's fields as the listen threads read them.
    KestrinDE20Server(ServerLog& log, DE20Camera& camera, std::function<DE20SettingsRecord()> values,
                      KestrinDE20ServerOptions options);
    ~KestrinDE20Server() { Close(nullptr); }
    KestrinDE20Server(const KestrinDE20Server&) = delete;
    KestrinDE20Server& operator=(const KestrinDE20Server&) = delete;

    // Starts both threads, the EM one first.
    void Start(win::CriticalSection& startupLock);
    void Open() { ports_.Open(); }
    // The ports listened on; nothing for a port whose thread failed.
    std::optional<uint16_t> EmPort() { return ports_.EmPort(); }
    std::optional<uint16_t> TvPort() { return ports_.TvPort(); }
    // Ends both threads (cutting the request in progress), then runs saveSettings when given.
    void Close(const std::function<void()>& saveSettings);

    // The per-request routines of the two ports.
    void ImageListenThread(ArrivedRequest& request);
    void TVListenThread(ArrivedRequest& request);

private:
    // The camera steps of the two ports: each one camera transaction.
    CameraStep AcquireImage(const CameraCommand& command, ClientWatch& client, EmReply& reply);
    CameraStep AcquireTvFrame(const CameraCommand& command, ClientWatch& client, uint8_t* reply);

    ServerLog& log_;
    DE20Camera& camera_;
    std::function<DE20SettingsRecord()> values_;
    KestrinDE20ServerOptions options_;
    ServerPorts ports_;

    // Used by the EM thread only: the image being sent, out of the camera's buffers so that a slow client
    // does not hold the camera.
    EmImageBuffer emImage_;

    // Used by the TV thread only.
    TVAcquisition tvAcquisition_;
    std::vector<uint8_t> reply_ = std::vector<uint8_t>(kTvFrameBytes);
};
