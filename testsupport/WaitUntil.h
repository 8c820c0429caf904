// The one way a test waits for a state that another thread or process reaches: the condition is checked
// until it holds, within a bound so generous that only a failed test reaches it, even on a loaded machine.
// A test never sleeps a fixed time in the hope that something is done by then.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Long enough for any wait of a passing test under a sanitizer on two busy cores; a test that reaches it
// has failed.
inline constexpr std::chrono::milliseconds kWaitBound = std::chrono::minutes(4);

// True as soon as the condition holds, polled at short intervals; false when the bound passed first.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = kWaitBound);

// The same for a condition guarded by `lock`'s mutex, whose changes are announced on `changed`.
template <class Condition>
bool WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Condition condition,
               std::chrono::milliseconds bound = kWaitBound) {
    return changed.wait_for(lock, bound, condition);
}
