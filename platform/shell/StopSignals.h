#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace shell {

// SIGINT and SIGTERM end a program as its close box does. Made first in main, it blocks both signals in the
// main thread and in every thread started later, so that only a waiter takes them.
class StopSignals {
public:
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Blocks until one of them arrives.
    void Wait() const;

private:
    friend class SignalThread;
    sigset_t set_;
};

// A thread that waits for SIGINT or SIGTERM and then runs close once; it ends, without running close, when
// it is destroyed first.
class SignalThread {
public:
    SignalThread(const StopSignals& signals, std::function<void()> close);
    ~SignalThread();
    SignalThread(const SignalThread&) = delete;
    SignalThread& operator=(const SignalThread&) = delete;

private:
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

}  // namespace shell
