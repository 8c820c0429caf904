#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>

// Small helpers shared by the simulator programs' main functions.
namespace vmic {

inline std::optional<uint16_t> ParsePort(const std::string& text) {
    try {
        size_t used = 0;
        const long value = std::stol(text, &used);
        if (used != text.size() || value < 0 || value > 65535) return std::nullopt;
        return static_cast<uint16_t>(value);
    } catch (...) {
        return std::nullopt;
    }
}

// Blocks SIGINT and SIGTERM in this thread (and the threads it starts later), then, after start-up, waits
// for one of them.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }
    void wait() const {
        int signal = 0;
        sigwait(&set_, &signal);
    }

private:
    sigset_t set_;
};

}  // namespace vmic
