#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camserver/common/CameraRequest.h"
#include "camserver/common/ServerLimits.h"
#include "camserver/common/ServerPorts.h"
#include "camserver/k2/DisplayConversion.h"
#include "camserver/k2/K2CameraBackEnd.h"
#include "camserver/k2/K2Settings.h"
#include "camserver/k2/TvReferences.h"
#include "protocol/CameraReply.h"

// What the listen threads read of the dialog, from their own threads, never waiting for the user-interface
// thread.
class KestrinValues {
public:
    virtual ~KestrinValues() = default;
    // The dialog's fields with the controls' current texts read into them.
    virtual ServerSettingsRecord CurrentValues() = 0;
    // 1-5 from the imaging-mode radio buttons.
    virtual int GetImagingMode() const = 0;
    virtual int TvProcessing() const = 0;
    // Shows the next film number.
    virtual void SetFilmNumber(int32_t filmNumber) = 0;
    virtual TvReferencePair References() const = 0;
    // True while a reference acquisition uses the camera.
    virtual bool ReferenceBusy() const = 0;
};

struct KestrinServerOptions : CameraServerOptions {
    K2BackEndFactory backEnd;  // empty: no camera, every request fails
};

// KestrinGatanK2's two listen threads: EM images on one port and TV frames on the other, each with a camera
// object of its own, made on its thread at its first request (again at the next while it cannot be made).
// Requests wait until Open (the settings are loaded).
class KestrinServer {
public:
    KestrinServer(ServerLog& log, KestrinValues& dialog, KestrinServerOptions options);
    ~KestrinServer() { ports_.Close(nullptr, std::chrono::milliseconds(0), nullptr); }
    KestrinServer(const KestrinServer&) = delete;
    KestrinServer& operator=(const KestrinServer&) = delete;

    // Starts both threads, the EM one first.
    void Start(win::CriticalSection& startupLock);
    // Lets requests through.
    void Open() { ports_.Open(); }
    // The ports listened on; nothing for a port whose thread failed.
    std::optional<uint16_t> EmPort() { return ports_.EmPort(); }
    std::optional<uint16_t> TvPort() { return ports_.TvPort(); }
    // Ends both threads, awaits a frame stack being written for at most writerLimit, then saves.
    void Close(std::chrono::milliseconds writerLimit, const std::function<void()>& saveSettings);

    // The per-request routines of the two ports.
    void ImageListenThread(ArrivedRequest& request);
    void TVListenThread(ArrivedRequest& request);

private:
    // The camera steps of the two ports.
    CameraStep AcquireImage(const CameraCommand& command, ClientWatch& client, EmReply& reply);
    CameraStep AcquireTvFrame(const CameraCommand& command, ClientWatch& client, uint8_t* reply);
    const float* AcquireInMode(int mode, const ServerSettingsRecord& values);
    // The view of the TV thread per the command: restarted on a change; a frame or nothing.
    float* ViewFrame(K2CameraBackEnd& camera, const CameraCommand& command, int viewType);
    // The command's read area lies on the camera's sensor (the options' while the camera cannot tell).
    bool FitsSensor(K2CameraBackEnd* camera, const CameraCommand& command) const;

    ServerLog& log_;
    KestrinValues& dialog_;
    KestrinServerOptions options_;
    ServerPorts ports_;

    // Used by the EM thread only (and by Close once the thread has ended).
    std::unique_ptr<K2CameraBackEnd> emCamera_;
    EmImageBuffer emImage_;  // the zero replies

    // Used by the TV thread only.
    std::unique_ptr<K2CameraBackEnd> tvCamera_;
    CameraCommand remembered_{};
    bool viewRunning_ = false;
    bool viewStarted_ = false;  // the view gave frames since it was last prepared (it may be stopped since)
    int lastViewType_ = 0;
    CameraImageSize viewSize_{};
    std::vector<uint8_t> reply_ = std::vector<uint8_t>(kTvFrameBytes);
    DisplayConversion display_;
};
