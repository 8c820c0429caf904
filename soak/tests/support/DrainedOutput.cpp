/*
 * A thread started in the constructor reads the child's output in 200 ms waits, hands each line to
 * the optional callback and keeps it under the mutex that Lines and LinesWith read; Stop ends that
 * thread.
 */
#include "support/DrainedOutput.h"

DrainedOutput::DrainedOutput(ChildProcess& program, std::function<void(const std::string&)> onLine)
    : program_(program), onLine_(std::move(onLine)) {
    thread_ = std::thread([this] {
        for (;;) {
            auto line = program_.readLine(std::chrono::milliseconds(200));
            if (line) {
                if (onLine_) onLine_(*line);
                std::lock_guard lock(mutex_);
                lines_.push_back(std::move(*line));
            } else if (stopping_) {
                return;
            }
        }
    });
}

void DrainedOutput::Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<std::string> DrainedOutput::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> DrainedOutput::LinesWith(const std::string& text) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& line : lines_) {
        if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
}
