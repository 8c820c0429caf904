#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/win/SocketsInFlight.h"
#include "protocol/InstrumentReply.h"
#include "protocol/TemMessage.h"

// The client of the TEM server: one connection per request, port 6001 for every command and port 6002 for
// the low-dose-mode query, each port with its own lock and failure flag.
class TemServerClient {
public:
    std::atomic<uint8_t> CommandFailed{0};
    std::atomic<uint8_t> QueryFailed{0};
    std::mutex CommandLock;
    std::mutex QueryLock;

    // The system's ports by default; tests point them elsewhere. The receive time-out bounds how long a
    // request waits for its whole reply (a stage tilt can take tens of seconds).
    int CommandPort = kTemCommandPort;
    int QueryPort = kTemQueryPort;
    std::chrono::milliseconds ReceiveTimeout = kTemReplyLimit;

    // One request each, and how it ended; a request that fails after Shutdown is Cut. The failure flag of
    // the port is set for every reply but Answered.
    InstrumentReply Command(TemMessage& message);
    InstrumentReply Query(TemMessage& message);
    bool SendCommand(TemMessage& message) { return Command(message) == InstrumentReply::Answered; }
    bool SendQuery(TemMessage& message) { return Query(message) == InstrumentReply::Answered; }
    // The program's close: the requests in flight fail at once, and so does every later one, whatever the
    // server does.
    void Shutdown() { inFlight_.ShutDownAll(); }
    bool IsShutDown() const { return inFlight_.IsShutDown(); }

private:
    InstrumentReply Request(TemMessage& message, int port, std::mutex& lock, std::atomic<uint8_t>& failed);

    platform::SocketsInFlight inFlight_;
};
