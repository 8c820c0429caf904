#include "testsupport/WaitUntil.h"

#include <algorithm>
#include <thread>

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    // Quick for a condition that holds soon, and no more than a hundred checks a second after that.
    std::chrono::milliseconds interval{1};
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(interval);
        interval = std::min(interval * 2, std::chrono::milliseconds(10));
    }
    return true;
}
