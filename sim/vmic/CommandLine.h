#pragma once

#include <csignal>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

#include "sim/vmic/Config.h"
#include "sim/vmic/PortServer.h"
#include "sim/vmic/RequestLog.h"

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

// Walks a program's arguments; each reader takes the current option's value and says what is wrong with a
// bad one on standard error.
class Arguments {
public:
    Arguments(const char* program, int argc, char** argv) : program_(program), argc_(argc), argv_(argv) {}

    bool next() { return ++index_ < argc_; }
    bool is(const char* option) const { return name() == option; }
    std::string name() const { return argv_[index_]; }

    bool text(std::string& out) {
        const char* value = take();
        if (value != nullptr) out = value;
        return value != nullptr;
    }
    bool port(uint16_t& out) {
        const char* value = take();
        if (value == nullptr) return false;
        const auto parsed = ParsePort(value);
        if (parsed) out = *parsed;
        return parsed || fail("bad port " + std::string(value));
    }
    template <typename Integer>
    bool integer(Integer& out) {
        const char* value = take();
        if (value == nullptr) return false;
        try {
            size_t used = 0;
            const long long parsed = std::stoll(value, &used);
            if (used == std::string(value).size() && parsed >= 0 &&
                parsed <= static_cast<long long>(std::numeric_limits<Integer>::max())) {
                out = static_cast<Integer>(parsed);
                return true;
            }
        } catch (...) {
        }
        return fail("bad number " + std::string(value));
    }
    bool config(Config& out) {
        const char* path = take();
        if (path == nullptr) return false;
        std::string error;
        const auto loaded = LoadConfig(path, error);
        if (loaded) out = *loaded;
        return loaded || fail(error);
    }
    bool unknown(const char* usage) { return fail("unknown option " + name() + "\n" + usage); }
    bool fail(const std::string& message) const {
        std::cerr << program_ << ": " << message << "\n";
        return false;
    }

private:
    const char* take() {
        if (index_ + 1 >= argc_) {
            fail(name() + " needs a value");
            return nullptr;
        }
        return argv_[++index_];
    }

    const char* program_;
    int argc_;
    char** argv_;
    int index_ = 0;
};

// The lines of a server program's help on how it serves connections and how much of its request log it
// keeps.
inline std::string ServingNote() {
    return "Serves " + std::to_string(PortServer::kConnectionsAtOnce) +
           " connections per port at once; a client has " +
           std::to_string(ConnectionLimits().request.count() / 1000) +
           " s to send its whole request.\nKeeps the latest " + std::to_string(RequestLog::kCapacity) +
           " requests in a log in memory and drops older ones.\n";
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
