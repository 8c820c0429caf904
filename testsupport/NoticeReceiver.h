// A CTF-find server stand-in that keeps the 208-byte notices it receives. Header only.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "protocol/CtfFindMessage.h"
#include "testsupport/InstrumentFakes.h"
#include "testsupport/WaitUntil.h"

class NoticeReceiver {
public:
    using Notice = std::array<uint8_t, CtfFindMessage::kSize>;

    NoticeReceiver()
        : server_([this](platform::TcpSocket& connection) {
              Notice notice{};
              if (!connection.receiveExactly(notice.data(), notice.size())) return;
              std::lock_guard lock(mutex_);
              notices_.push_back(notice);
              arrived_.notify_all();
          }) {}

    uint16_t port() const { return server_.port(); }

    // The notices received once there are at least count of them (or when the test's wait gives up).
    std::vector<Notice> WaitFor(size_t count) {
        std::unique_lock lock(mutex_);
        WaitUntil(arrived_, lock, [&] { return notices_.size() >= count; });
        return notices_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Notice> notices_;
    instrument_fakes::FakeServer server_;  // last: its thread stops before the notices go
};
