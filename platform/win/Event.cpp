/*
 * Implements win::Event with a mutex, a condition variable and a set_ flag. Set raises the flag
 * under the lock, then wakes one waiter for auto-reset or all waiters for manual-reset. Wait
 * blocks on the flag, with or without a time limit.
 */
#include "platform/win/Event.h"

#include <chrono>

namespace win {

Event::Event(EventReset kind, bool initiallySet) : kind_(kind), set_(initiallySet) {}

void Event::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    // The wake happens after the lock is released; a waiter still checks set_ under the lock.
    if (kind_ == EventReset::Auto) {
        signalled_.notify_one();
    } else {
        signalled_.notify_all();
    }
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::Wait(uint32_t ms) {
    std::unique_lock lock(mutex_);
    auto isSet = [this] { return set_; };
    if (ms == kInfinite) {
        signalled_.wait(lock, isSet);
    } else if (!signalled_.wait_for(lock, std::chrono::milliseconds(ms), isSet)) {
        return false;
    }
    // The waiter that sees the signal consumes it, so one auto-reset signal frees one waiter.
    if (kind_ == EventReset::Auto) set_ = false;
    return true;
}

bool Event::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

}  // namespace win
