#pragma once

#include <cstdint>

#include "platform/win/Event.h"

namespace win {

void Sleep(uint32_t ms);

// A sleep that a stop request cuts short, for waits that must end when the work is stopped.
class InterruptibleSleep {
public:
    // True when the whole time passed; false when Interrupt was called before or during it.
    bool Sleep(uint32_t ms);
    // Ends every current and later sleep at once, until Rearm.
    void Interrupt() { stop_.Set(); }
    void Rearm() { stop_.Reset(); }
    bool Interrupted() const { return stop_.IsSet(); }

private:
    Event stop_{EventReset::Manual, false};
};

}  // namespace win
