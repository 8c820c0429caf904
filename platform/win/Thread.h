#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/win/Event.h"

namespace win {

// A joinable thread handle. Start runs a body on a new thread; Wait and Join await its end.
// The destructor joins, so a thread never outlives the object that started it. Start and Join
// are called by one thread at a time (the owner serialises them); Wait and Id from any thread.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Joins an earlier thread of this handle first. False when the system refuses a new thread.
    bool Start(std::function<void()> body);
    // True when the thread has ended (or none was started) within ms milliseconds.
    bool Wait(uint32_t ms = kInfinite);
    void Join();
    // Identifier of the last thread started; 0 before the first start.
    uint32_t Id() const { return id_; }

private:
    std::thread thread_;
    Event finished_{EventReset::Manual, true};
    std::atomic<uint32_t> id_{0};
};

}  // namespace win
