#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/win/SocketsInFlight.h"
#include "protocol/TemMessage.h"
#include "talmera4/core/ReplyLimits.h"

// Talmera4's client of the TEM server: one connection per request, port 6001 for every command and port
// 6002 for the low-dose-mode query, each port with its own lock and failure flag.
struct CTemClient {
    std::atomic<uint8_t> CommandFailed{0};
    std::atomic<uint8_t> QueryFailed{0};
    std::mutex CommandLock;
    std::mutex QueryLock;

    // The system's ports by default; tests point them elsewhere. The receive time-out bounds how long a
    // request waits for its whole reply (a stage tilt can take tens of seconds).
    int CommandPort = kTemCommandPort;
    int QueryPort = kTemQueryPort;
    std::chrono::milliseconds ReceiveTimeout = ScaledLimit(kTemReplyLimit);

    bool SendCommand(TemMessage& message);
    bool SendQuery(TemMessage& message);
    // The program's close: the requests in flight fail at once, and so does every later one, whatever the
    // server does.
    void Shutdown() { inFlight_.ShutDownAll(); }
    bool IsShutDown() const { return inFlight_.IsShutDown(); }

private:
    bool Request(TemMessage& message, int port, std::mutex& lock, std::atomic<uint8_t>& failed);

    platform::SocketsInFlight inFlight_;
};
