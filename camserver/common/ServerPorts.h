#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "camserver/common/ListenThread.h"
#include "platform/win/Event.h"

// The two ports of a camera server, EM images and TV frames, each served by a listen thread of its own.
// Requests wait until Open (the server's start-up is over).
class ServerPorts {
public:
    struct Setup {
        std::string address = "0.0.0.0";
        uint16_t emPort = 0;  // 0: an ephemeral port
        uint16_t tvPort = 0;
        bool emReceiveBuffer = true;  // false: the EM port sets only its send buffer
    };

    explicit ServerPorts(ServerLog& log) : log_(log) {}
    ~ServerPorts() { Close(nullptr, std::chrono::milliseconds(0), nullptr); }
    ServerPorts(const ServerPorts&) = delete;
    ServerPorts& operator=(const ServerPorts&) = delete;

    // Starts the EM thread (TCP_NODELAY, "Listening on port: %d"), then the TV thread ("Listening on TV
    // port: %d"); beforeTv runs between the two.
    void Start(win::CriticalSection& startupLock, const Setup& setup, ListenThread::Serve em,
               const std::function<void()>& beforeTv, ListenThread::Serve tv);
    void Open() { open_.Set(); }
    // True once open; false when the server closes first.
    bool WaitOpen();
    // The ports listened on; nothing for a port whose thread failed.
    std::optional<uint16_t> EmPort() { return em_.WaitReady(); }
    std::optional<uint16_t> TvPort() { return tv_.WaitReady(); }
    // The close of CloseServer: ends both threads (cutting the request in progress), awaits writerDone for
    // at most writerLimit when given, then saves.
    void Close(const std::function<bool(std::chrono::milliseconds)>& writerDone,
               std::chrono::milliseconds writerLimit, const std::function<void()>& saveSettings);

private:
    ServerLog& log_;
    win::Event open_{win::EventReset::Manual, false};
    std::atomic<bool> closing_{false};
    ListenThread em_;
    ListenThread tv_;
};
