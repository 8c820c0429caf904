#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/win/FileDescriptor.h"
#include "platform/win/Thread.h"

// The TCP listener of CTF-find notices: one 208-byte notice per connection, no reply. One thread accepts
// connections as fast as they come and reads all of them at once, each within one deadline for its whole
// notice; a connection that closes or runs out of time before 208 bytes is dropped with a status line.
// Notices are handed on in the order their connections were accepted, which keeps the order of notices sent
// one after another: a whole notice waits for the connections accepted before it, for at most their
// deadline, so a slow or silent sender holds the others back by no more than that. Each notice goes on
// with its sender's address, the peer.
class CtfListener {
public:
    using Notice = std::function<void(std::string path, double drift, std::string peer)>;
    using Status = std::function<void(const std::string& text)>;

    static constexpr std::chrono::milliseconds kNoticeDeadline{5000};
    // Connections waiting for their accept (the system may lower it to its own limit).
    static constexpr int kBacklog = 4096;
    // Connections held at the same time; later ones wait in the backlog.
    static constexpr size_t kMaxReading = 256;

    explicit CtfListener(std::chrono::milliseconds deadline = kNoticeDeadline) : deadline_(deadline) {}
    ~CtfListener();
    CtfListener(const CtfListener&) = delete;
    CtfListener& operator=(const CtfListener&) = delete;

    // Listens on any local address at port (0: an ephemeral one) and serves on a thread of its own;
    // the port listened on, or nothing when the socket cannot be set up. Notice and status are called on
    // that thread.
    std::optional<uint16_t> Start(uint16_t port, Notice notice, Status status);
    // Ends the listener and waits for its thread. Notices already whole, on connections accepted or still
    // waiting for their accept, are handed on first; the rest are dropped without a status line.
    void Stop();

private:
    struct Reading;
    enum class Progress { Whole, Waiting, Ended };

    void Serve();
    // Accepts waiting connections up to `limit` held; reads each new one at once.
    void AcceptWaiting(std::deque<Reading>& reading, size_t limit);
    // Reads what has arrived, without waiting.
    static Progress ReadAvailable(Reading& connection);
    // Drops the ended connections with a status line and hands on the whole notices at the front.
    void Settle(std::deque<Reading>& reading);

    std::chrono::milliseconds deadline_;
    win::FileDescriptor listening_;
    win::FileDescriptor wake_;
    Notice notice_;
    Status status_;
    std::chrono::steady_clock::time_point acceptPausedUntil_{};
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    win::Thread thread_;
};
