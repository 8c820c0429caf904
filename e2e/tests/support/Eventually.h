// Waiting for what another thread or process does, for the tests that watch a server's request log or a
// simulator's state. Header only.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// True as soon as the condition holds; false when it still does not after four minutes, a bound for a
// test that has failed, not a time the condition should take, even on a loaded machine.
inline bool Eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
