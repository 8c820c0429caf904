#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ChildProcess.h"

// The standard output of a program read on a thread of its own, so that a program that prints a line per
// request never blocks on a full pipe; the lines are kept.
class DrainedOutput {
public:
    // onLine, when given, sees each line as it comes, on the reading thread.
    explicit DrainedOutput(ChildProcess& program, std::function<void(const std::string&)> onLine = {});
    ~DrainedOutput() { Stop(); }
    DrainedOutput(const DrainedOutput&) = delete;
    DrainedOutput& operator=(const DrainedOutput&) = delete;

    // Reads on to the end of the output, which comes once the program has ended; call it after that.
    void Stop();
    std::vector<std::string> Lines() const;
    // The lines that hold text.
    std::vector<std::string> LinesWith(const std::string& text) const;

private:
    ChildProcess& program_;
    std::function<void(const std::string&)> onLine_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;  // guarded by mutex_
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
