/*
 * Starts a program with posix_spawnp, wiring its input to an optional pipe and its output to a
 * pipe or an appended log file, with an environment built from the test's own. Output is read by
 * polling and kept twice: a buffer that line reads consume, and a transcript that readUntil
 * searches whole. Exit status comes from waitpid and is cached once the child is reaped. Output is
 * read on demand, or by a drainer thread, which finishOutput joins before the descriptors close.
 * The destructor ends a child still running, either with SIGKILL or with SIGTERM followed by
 * SIGKILL after kLongestEnd.
 */
#include "testsupport/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "testsupport/StoppedProcess.h"
#include "testsupport/WaitUntil.h"

extern char** environ;

namespace {

// Long enough for any program of the build on a loaded machine; a program still running then is hung.
constexpr std::chrono::minutes kLongestRun(5);
// How long a program still running when the test lets it go has to end after SIGTERM.
constexpr std::chrono::minutes kLongestEnd(1);

// Everything before the first '=', or the whole text when there is none: "PATH=/bin" gives "PATH".
std::string NameOf(const std::string& variable) {
    return variable.substr(0, variable.find('='));
}

// The test's environment without the variables the options unset or set, then those they set.
std::vector<std::string> ProgramEnvironment(const ChildOptions& options) {
    // Every name the options set is also dropped from the inherited copy, so that "HOME=/tmp" in
    // setEnvironment replaces the test's HOME rather than appearing twice.
    std::vector<std::string> names = options.unsetEnvironment;
    for (const std::string& variable : options.setEnvironment) names.push_back(NameOf(variable));
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::find(names.begin(), names.end(), NameOf(*entry)) == names.end())
            environment.push_back(*entry);
    }
    environment.insert(environment.end(), options.setEnvironment.begin(), options.setEnvironment.end());
    return environment;
}

// The pointers point into the strings' own buffers and end with the null that argv and envp need,
// so the texts must live unchanged until the spawn returns.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// A server reads its input until it closes, so the pipe stays open, and the destructor ends it
// with SIGKILL.
ChildOptions ChildOptions::Server() {
    ChildOptions options;
    options.keepInputOpen = true;
    options.ending = Ending::Kill;
    return options;
}

// Like a server, but stdout and stderr are appended to the log file, so there is no output pipe to
// read.
ChildOptions ChildOptions::Logged(std::filesystem::path log) {
    ChildOptions options = Server();
    options.log = std::move(log);
    return options;
}

ChildOptions ChildOptions::JoinedOutput() {
    ChildOptions options;
    options.errorsToo = true;
    return options;
}

// If a pipe cannot be made, nothing is spawned and any pipe already made is closed.
ChildProcess::ChildProcess(const std::vector<std::string>& arguments, ChildOptions options)
    : options_(std::move(options)) {
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of the program; the dup2 actions give it the ends it needs
    // as plain descriptors without that flag.
    if (options_.keepInputOpen && pipe2(input, O_CLOEXEC) != 0) return;
    if (options_.log.empty() && pipe2(output, O_CLOEXEC) != 0) {
        closeDescriptor(input[0]);
        closeDescriptor(input[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input[0] >= 0) posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    if (options_.log.empty()) {
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        if (options_.errorsToo) posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options_.log.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        // stderr is duplicated from the stdout that was just opened, so both streams share the
        // log's append offset.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    // Last, so that a pipe end the standard streams took from descriptor 3 is already where it goes.
    if (options_.descriptorThree >= 0)
        posix_spawn_file_actions_adddup2(&actions, options_.descriptorThree, 3);
    std::vector<std::string> argumentTexts = arguments;
    std::vector<std::string> environment = ProgramEnvironment(options_);
    const std::vector<char*> argv = Pointers(argumentTexts);
    const std::vector<char*> envp = Pointers(environment);
    // posix_spawnp looks argv[0] up in PATH; pid_ becomes -1 when the spawn fails.
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the program's ends: a read then sees end of file once the program and its
    // children close stdout, and the program sees end of input once closeInput runs.
    closeDescriptor(input[0]);
    closeDescriptor(output[1]);
    input_ = input[1];
    output_ = output[0];
    // In log mode there is no pipe, so every read reports the end at once instead of polling
    // descriptor -1.
    if (output_ < 0) outputEnded_ = true;
}

ChildProcess::~ChildProcess() {
    if (running()) {
        if (options_.ending == ChildOptions::Ending::Kill) {
            kill();
        } else {
            ::kill(pid_, SIGTERM);
            resume();  // a stopped program takes SIGTERM only once it runs
            if (!waitForExit(kLongestEnd)) kill();
        }
    }
    // Output is finished before the descriptors close, so that a drainer thread never reads a
    // closed descriptor.
    finishOutput();
    closeDescriptor(input_);
    closeDescriptor(output_);
}

void ChildProcess::closeDescriptor(int& descriptor) {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
}

// write may take only part of the text, so the loop goes on from where it stopped and retries
// after EINTR; it returns false when no input pipe exists or a write fails.
bool ChildProcess::send(const std::string& line) {
    if (input_ < 0) return false;
    const std::string text = line + "\n";
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t written = write(input_, text.data() + sent, text.size() - sent);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        sent += static_cast<size_t>(written);
    }
    return true;
}

void ChildProcess::closeInput() {
    closeDescriptor(input_);
}

bool ChildProcess::readSome(std::chrono::milliseconds timeout) {
    if (outputEnded_) return false;
    pollfd p{output_, POLLIN, 0};
    // A negative timeout is clamped to zero, because poll would take -1 as waiting forever.
    const int ready = poll(&p, 1, static_cast<int>(std::max<int64_t>(timeout.count(), 0)));
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t got;
    while ((got = read(output_, chunk, sizeof chunk)) < 0 && errno == EINTR) {
    }
    // Zero bytes means end of file; this and a read error both mark the output as ended for good.
    if (got <= 0) {
        outputEnded_ = true;
        return false;
    }
    buffered_.append(chunk, static_cast<size_t>(got));
    transcript_.append(chunk, static_cast<size_t>(got));
    return true;
}

// A line is returned without its newline; a last fragment that has no newline is never returned,
// and nullopt comes back on the deadline or at the end of output.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readSome(left)) return std::nullopt;
    }
}

// Lines before the match are consumed and lost; rfind(prefix, 0) == 0 holds only when the line
// begins with prefix.
std::optional<std::string> ChildProcess::readLineStartingWith(const std::string& prefix,
                                                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto line = readLine(std::max(left, std::chrono::milliseconds(0)));
        if (!line || line->rfind(prefix, 0) == 0) return line;
    }
}

// The transcript keeps lines already consumed by readLine, so text read before this call counts as
// found.
bool ChildProcess::readUntil(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (transcript_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // readSome also returns false when poll merely timed out, so the loop goes on and the
        // deadline decides.
        if (!readSome(left) && outputEnded_) return false;
    }
    return true;
}

// stopDraining_ is checked only after a readLine comes back empty, so stopping can wait up to 200
// ms, and a program that keeps writing lines delays it further.
void ChildProcess::drainOutput(std::function<void(const std::string&)> onLine) {
    onLine_ = std::move(onLine);
    drainer_ = std::thread([this] {
        for (;;) {
            auto line = readLine(std::chrono::milliseconds(200));
            if (line) {
                if (onLine_) onLine_(*line);
            } else if (outputEnded_ || stopDraining_) {
                return;
            }
        }
    });
}

std::string ChildProcess::logText() const {
    std::ifstream in(options_.log, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Occurrences are counted without overlap: "aa" is found once in "aaa".
size_t ChildProcess::logCount(const std::string& text) const {
    const std::string log = logText();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
}

// waitpid with WNOHANG returns 0 while the child runs; any result other than pid_ is treated as
// running, and a reaped status is cached so it is never waited for twice.
bool ChildProcess::running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = status;
    return false;
}

// Returns the raw wait status, or nullopt when nothing was started or the bound passes first.
std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds bound) {
    if (pid_ <= 0) return std::nullopt;
    // The output is read meanwhile (unless a thread drains it), so that the program never blocks on it.
    const bool ended = WaitUntil(
        [this] {
            // Reading while waiting keeps a full pipe from blocking the program and so from
            // keeping it alive.
            while (!drainer_.joinable() && readSome(std::chrono::milliseconds(0))) {
            }
            return !running();
        },
        bound);
    if (!ended) return std::nullopt;
    finishOutput();
    return status_;
}

// Returns nullopt when SIGTERM did not end the program within the bound, after killing it.
std::optional<int> ChildProcess::terminateWithin(std::chrono::milliseconds bound) {
    if (running()) ::kill(pid_, SIGTERM);
    const auto status = waitForExit(bound);
    if (!status) kill();
    return status;
}

int ChildProcess::terminate() {
    if (pid_ <= 0) return -1;
    if (running()) ::kill(pid_, SIGTERM);
    return wait();
}

// The status is reduced to the exit code; death by a signal or a timeout gives -1.
int ChildProcess::wait() {
    const auto status = waitForExit(kLongestRun);
    if (!status) {
        std::fprintf(stderr, "process %d did not end within %d minutes: killed\n", static_cast<int>(pid_),
                     static_cast<int>(kLongestRun.count()));
        kill();
        return -1;
    }
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

bool ChildProcess::stop() {
    return running() && StopProcess(pid_);
}

void ChildProcess::resume() {
    if (running()) ::kill(pid_, SIGCONT);
}

// SIGKILL cannot be caught, so a blocking waitpid reaps the child, retrying after EINTR.
void ChildProcess::kill() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
    finishOutput();
}

// Without a drainer, only output already available is read, with a zero timeout each time.
void ChildProcess::finishOutput() {
    if (drainer_.joinable()) {
        stopDraining_ = true;
        drainer_.join();
        return;
    }
    // What the program wrote before its end; a program of its own that still holds the pipe is not waited
    // for.
    while (readSome(std::chrono::milliseconds(0))) {
    }
}

// run.status holds the raw wait status from waitForExit, not an exit code, so DescribeStatus
// decodes it; a run that timed out keeps -1.
ProgramRun RunProgram(const std::vector<std::string>& arguments, ChildOptions options) {
    ChildProcess program(arguments, std::move(options));
    ProgramRun run;
    if (!program.started()) return run;
    const auto status = program.waitForExit(kLongestRun);
    if (!status) {
        std::fprintf(stderr, "%s did not end within %d minutes: killed\n", arguments[0].c_str(),
                     static_cast<int>(kLongestRun.count()));
        program.kill();
    }
    run.status = status.value_or(-1);
    run.output = program.output();
    return run;
}

ProgramRun RunCommand(const std::string& command) {
    return RunProgram({"/bin/sh", "-c", command});
}

// An exit with code 3 gives "exit 3" and death by SIGKILL gives "signal 9"; any other status is
// printed as its number.
std::string DescribeStatus(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// T4_BINARY_DIR is a compile-time macro; "tools/run" becomes that directory plus "/tools/run".
std::string BuiltProgram(const std::string& relative) {
    return std::string(T4_BINARY_DIR) + "/" + relative;
}
