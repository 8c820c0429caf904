#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "camserver/common/CameraRequest.h"
#include "camserver/common/ListenThread.h"
#include "camserver/common/ServerLimits.h"
#include "platform/win/Event.h"

// What both camera servers are started with.
struct CameraServerOptions {
    std::string address = "0.0.0.0";
    uint16_t emPort = kCameraEmPort;  // 0: an ephemeral port
    uint16_t tvPort = kCameraTvPort;
    ServerLimits limits;
    // The sensor (unbinned pixels) while the camera has not told its own: a failed EM request is answered
    // with zeros of the command's size only when the sensor holds that size, else closed unanswered.
    CameraImageSize sensor{4096, 4096};
    // The current time in whole seconds, for the TV port's quiet rule (the steady clock's when empty).
    std::function<int64_t()> secondsNow;
    // The time the clients' waits are measured in (the steady clock when empty).
    ClientWatch::SteadyClock steadyNow;
};

// The two ports of a camera server, EM images and TV frames, each served by a listen thread of its own.
// Connections are accepted from Open on (the server's start-up is over).
class ServerPorts {
public:
    // emReceiveBuffer false: the EM port sets only its send buffer.
    ServerPorts(ServerLog& log, const CameraServerOptions& options, bool emReceiveBuffer);
    ~ServerPorts() { Close(nullptr, std::chrono::milliseconds(0), nullptr); }
    ServerPorts(const ServerPorts&) = delete;
    ServerPorts& operator=(const ServerPorts&) = delete;

    // Starts the EM thread (TCP_NODELAY, "Listening on port: %d"), then the TV thread ("Listening on TV
    // port: %d"), whose quiet rule counts from then.
    void Start(win::CriticalSection& startupLock, ListenThread::Serve em, ListenThread::Serve tv);
    // How each port's requests are served.
    RequestSetup EmRequests() const;
    RequestSetup TvRequests() const;
    void Open() { open_.Set(); }
    // The ports listened on; nothing for a port whose thread failed.
    std::optional<uint16_t> EmPort() { return em_.WaitReady(); }
    std::optional<uint16_t> TvPort() { return tv_.WaitReady(); }
    // The close of CloseServer: ends both threads (cutting the request in progress), awaits writerDone for
    // at most writerLimit when given, then saves.
    void Close(const std::function<bool(std::chrono::milliseconds)>& writerDone,
               std::chrono::milliseconds writerLimit, const std::function<void()>& saveSettings);

private:
    ListenOptions PortOptions(uint16_t port, bool noDelay, const char* readyText);

    ServerLog& log_;
    CameraServerOptions options_;
    bool emReceiveBuffer_;
    TvQuietRule quiet_{0};  // used by the TV port's reader
    win::Event open_{win::EventReset::Manual, false};
    std::atomic<bool> closing_{false};
    ListenThread em_;
    ListenThread tv_;
};
