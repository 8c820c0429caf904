// Waiting for what another thread or process does, for the tests that watch a server's request log or a
// simulator's state. Header only.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// True as soon as the condition holds; false when it still does not after 30 s.
inline bool Eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
