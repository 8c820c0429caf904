// A program of the build tree run as a child process whose standard output and error go to a log file, so
// that a chatty server never blocks on a full pipe and its lines can be read at any time. Header and source
// for the tests that run the whole system as processes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class LoggedProcess {
public:
    LoggedProcess(const std::vector<std::string>& arguments, std::filesystem::path log);
    // Killed when still running.
    ~LoggedProcess();
    LoggedProcess(const LoggedProcess&) = delete;
    LoggedProcess& operator=(const LoggedProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    const std::filesystem::path& LogPath() const { return log_; }
    std::string Log() const;
    // How often the log holds text.
    size_t Count(const std::string& text) const;
    // True while the program has not ended.
    bool Running();
    // The exit status once the program ended within the bound; nothing while it still runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds bound);
    // SIGTERM, then the exit status once the program ended within the bound; a program that did not is
    // killed, and the result is nothing.
    std::optional<int> Terminate(std::chrono::milliseconds bound);
    // SIGKILL, as a crash would end it.
    void Kill();

private:
    pid_t pid_ = -1;
    int input_ = -1;             // the write end of the program's standard input
    std::optional<int> status_;  // as waitpid gives it
    std::filesystem::path log_;
};

// True once the condition holds, polled every 10 ms; false when the bound passed first.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound);

// "exit N" or "signal N" for a status of waitpid.
std::string DescribeStatus(int status);
