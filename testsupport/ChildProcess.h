#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A program of the build tree started as a child process with its standard output piped back, for tests
// that run the simulators as separate programs.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The next line of standard output, or nothing at end of output or after the time-out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Sends SIGTERM and returns the exit code (-1 when it did not exit normally).
    int terminate();
    // Waits for the exit code.
    int wait();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
};

// N from the program's next line of output, "<name> port N"; a test failure and 0 for another line.
uint16_t ReadPort(ChildProcess& program, const std::string& name);

// Path of an executable built in this tree, e.g. BuiltProgram("sim/temserver/temsim").
std::string BuiltProgram(const std::string& relative);
