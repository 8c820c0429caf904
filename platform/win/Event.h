#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace win {

// Wait time meaning "no limit", as INFINITE.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class EventReset { Auto, Manual };

// A Win32 event. Auto-reset: each signal releases exactly one waiter, and a signal nobody has
// consumed yet stays set until a waiter takes it or Reset clears it. Manual-reset: a signal
// releases every waiter and stays set until Reset.
class Event {
public:
    explicit Event(EventReset kind = EventReset::Auto, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was signalled within ms milliseconds (kInfinite: no limit).
    bool Wait(uint32_t ms = kInfinite);
    bool IsSet() const;

private:
    const EventReset kind_;
    mutable std::mutex mutex_;
    std::condition_variable signalled_;
    bool set_;
};

}  // namespace win
