#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// How a test starts a program: where its standard streams go and how it is ended when the test lets it go.
struct ChildOptions {
    // Standard input a pipe held open until closeInput or the end (some programs end at the end of their
    // input; send writes lines to it); otherwise the test's own.
    bool keepInputOpen = false;
    // Standard output and error appended to this file instead of the pipe, so that a chatty program never
    // blocks on a full pipe and its lines can be read at any time (logText).
    std::filesystem::path log;
    // Standard error on the pipe too; otherwise the test's own.
    bool errorsToo = false;
    // Environment variables the program does not get (e.g. DISPLAY for a program that must stay headless).
    std::vector<std::string> unsetEnvironment;
    // Environment variables the program gets, "NAME=value", in place of the test's own (e.g. the DISPLAY of
    // a test's screen).
    std::vector<std::string> setEnvironment;
    // A descriptor the program gets as its descriptor 3 when not negative (e.g. the pipe on which
    // "Xvfb -displayfd 3" tells its display).
    int descriptorThree = -1;
    // How a program still running at the end is ended: SIGTERM (SIGKILL after a minute without an end), or
    // SIGKILL straight away, as a crash would end it.
    enum class Ending { Terminate, Kill } ending = Ending::Terminate;

    // A server the test talks to through its standard input and output, killed at the end.
    static ChildOptions Server();
    // A server whose output goes to the log file, its standard input held open, killed at the end.
    static ChildOptions Logged(std::filesystem::path log);
    // Standard output and error on the pipe.
    static ChildOptions JoinedOutput();
};

// A program started as a child process, for tests that run the programs and simulators as processes of
// their own; a program named without a slash is looked for in PATH. Its output is read line by line
// (readLine), searched (readUntil), drained by a thread (drainOutput) or logged to a file
// (ChildOptions::log); it is stopped, continued, killed or terminated and waited for with a deadline.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments, ChildOptions options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // A line to the standard input (keepInputOpen); false when it could not be written.
    bool send(const std::string& line);
    // Ends the standard input, which some programs take as the sign to end.
    void closeInput();

    // The next line of output, or nothing at the end of the output or after the time-out. Not while the
    // output is drained.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::minutes(1));
    // The next line that starts with prefix, passing over the lines before it; nothing as for readLine.
    std::optional<std::string> readLineStartingWith(
        const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::minutes(1));
    // Reads until the output holds text; false when the output ended or the time-out passed first.
    bool readUntil(const std::string& text, std::chrono::milliseconds timeout = std::chrono::minutes(1));
    // Everything read from the output so far.
    const std::string& output() const { return transcript_; }

    // From now on a thread reads the output, so that a program that prints a line per request never blocks
    // on a full pipe; onLine, when given, sees each line as it comes, on that thread. Once the program has
    // been waited for, it has seen them all.
    void drainOutput(std::function<void(const std::string&)> onLine = {});

    // The log file (ChildOptions::log), what it holds and how often it holds text.
    const std::filesystem::path& logPath() const { return options_.log; }
    std::string logText() const;
    size_t logCount(const std::string& text) const;

    // True while the program has not ended.
    bool running();
    // The wait status once the program ended within the bound; nothing while it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds bound);
    // SIGTERM, then the wait status once the program ended within the bound; a program that did not is
    // killed, and the result is nothing.
    std::optional<int> terminateWithin(std::chrono::milliseconds bound);
    // SIGTERM, then the exit code (-1 when it did not exit normally or was killed after a few minutes).
    int terminate();
    // The exit code once the program ended (-1 when it did not exit normally or was killed after a few
    // minutes without an end).
    int wait();
    // SIGSTOP; true once every thread of the program has stopped.
    bool stop();
    // SIGCONT.
    void resume();
    // SIGKILL, as a crash would end it, and waits for the end.
    void kill();

private:
    // Reads what the output has within the time-out; false at its end or when nothing came.
    bool readSome(std::chrono::milliseconds timeout);
    // Reads the output to its end once the program has ended, then stops the draining thread.
    void finishOutput();
    void closeDescriptor(int& descriptor);

    pid_t pid_ = -1;
    ChildOptions options_;
    std::optional<int> status_;  // as waitpid gives it
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;    // read, not yet taken as a line
    std::string transcript_;  // everything read
    std::atomic<bool> outputEnded_{false};

    std::function<void(const std::string&)> onLine_;
    std::atomic<bool> stopDraining_{false};
    std::thread drainer_;
};

// A program run to its end, and what it wrote on the pipe (by default its standard output and error).
struct ProgramRun {
    int status = -1;  // as waitpid gives it
    std::string output;
};
ProgramRun RunProgram(const std::vector<std::string>& arguments,
                      ChildOptions options = ChildOptions::JoinedOutput());
// A command line run with sh, standard error joined to standard output.
ProgramRun RunCommand(const std::string& command);

// "exit N" or "signal N" for a status of waitpid.
std::string DescribeStatus(int status);

// N from the program's next line of output, "<name> port N"; a test failure and 0 for another line.
uint16_t ReadPort(ChildProcess& program, const std::string& name);

// Path of an executable built in this tree, e.g. BuiltProgram("sim/temserver/temsim").
std::string BuiltProgram(const std::string& relative);
