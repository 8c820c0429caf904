#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/win/Event.h"
#include "platform/win/Socket.h"
#include "platform/win/Thread.h"

// The TCP listener of CTF-find notices: one connection at a time, one 208-byte notice per connection,
// read whole within a time-out; a shorter message is dropped. No reply is sent.
class CtfListener {
public:
    using Notice = std::function<void(std::string path, double drift)>;
    using Status = std::function<void(const std::string& text)>;

    static constexpr std::chrono::milliseconds kReceiveTimeout{5000};

    CtfListener() = default;
    ~CtfListener();
    CtfListener(const CtfListener&) = delete;
    CtfListener& operator=(const CtfListener&) = delete;

    // Listens on any local address at port (0: an ephemeral one) and serves on a thread of its own;
    // the port listened on, or nothing when the socket cannot be set up.
    std::optional<uint16_t> Start(uint16_t port, Notice notice, Status status);
    // Ends the listener and waits for its thread.
    void Stop();

private:
    void Serve();

    platform::TcpListener listener_;
    Notice notice_;
    Status status_;
    std::atomic<bool> stopping_{false};
    win::Event stopped_{win::EventReset::Manual, false};
    win::Thread thread_;
};
