/*
 * Runs a program with posix_spawn, its standard output and error appended to a log file and its
 * standard input fed by a pipe the object holds open. The child's end is learned through waitpid,
 * and the first status reaped is kept in status_ for every later query. Terminate falls back to
 * Kill, and the destructor kills.
 */
#include "support/LoggedProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

LoggedProcess::LoggedProcess(const std::vector<std::string>& arguments, std::filesystem::path log)
    : log_(std::move(log)) {
    // Standard input stays open while the object lives: some programs end at the end of their input.
    int input[2];
    // Without the pipe no child is spawned: pid_ stays -1, so Started() is false and every wait
    // returns at once.
    if (pipe2(input, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    // Standard error is duplicated from this descriptor, so it must be opened first; O_APPEND puts
    // each write at the file's end, after whatever an earlier run left there.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The first argument is used as a path with no PATH search; a failed spawn leaves pid_ at -1.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Both pipe ends are O_CLOEXEC, so the child keeps only its duplicated stdin; it sees end of
    // input only when the destructor closes input_.
    close(input[0]);
    input_ = input[1];
}

LoggedProcess::~LoggedProcess() {
    Kill();
    if (input_ >= 0) close(input_);
}

std::string LoggedProcess::Log() const {
    std::ifstream in(log_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t LoggedProcess::Count(const std::string& text) const {
    const std::string log = Log();
    size_t count = 0;
    // Matches do not overlap: "aa" in "aaaa" counts 2.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
}

bool LoggedProcess::Running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    // waitpid gives 0 while the child runs; only a reap of this pid records the status, after
    // which Running returns false without waiting again.
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = status;
    return false;
}

std::optional<int> LoggedProcess::WaitForExit(std::chrono::milliseconds bound) {
    if (pid_ <= 0) return std::nullopt;
    WaitUntil([this] { return !Running(); }, bound);
    return status_;
}

std::optional<int> LoggedProcess::Terminate(std::chrono::milliseconds bound) {
    if (Running()) kill(pid_, SIGTERM);
    const auto status = WaitForExit(bound);
    if (!status) Kill();
    return status;
}

void LoggedProcess::Kill() {
    if (!Running()) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // Blocks until the child is reaped, retrying when a signal interrupts the wait.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        // The condition is tried before the deadline, so even a zero bound evaluates it once.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string DescribeStatus(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}
