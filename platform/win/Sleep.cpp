/*
 * Plain sleeps, and a sleep that is a timed wait on the stop event, so setting that event ends it
 * early.
 */
#include "platform/win/Sleep.h"

#include <chrono>
#include <thread>

namespace win {

void Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool InterruptibleSleep::Sleep(uint32_t ms) {
    return !stop_.Wait(ms);
}

}  // namespace win
