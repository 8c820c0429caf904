/*
 * Stops a process with SIGSTOP, then polls /proc until every one of its threads reports a stopped
 * or traced state. It gives up when WaitUntil's default bound passes.
 */
#include "testsupport/StoppedProcess.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/WaitUntil.h"

namespace {

// The state letter of a thread, from its stat line ("pid (name) S ...").
char ThreadState(const std::filesystem::path& task) {
    std::ifstream stat(task / "stat");
    std::string line;
    std::getline(stat, line);
    // The last ')' is used because a thread name may itself contain ')' or spaces. In "12 (a) b)
    // T" the state is the character two places after the final ')'.
    const auto end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
}

bool AllThreadsStopped(pid_t pid) {
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const char state = ThreadState(task.path());
        // 'T' is stopped by a signal and 't' is stopped by tracing.
        if (state != 'T' && state != 't') return false;
    }
    // If the task folder cannot be opened, for example because the process is gone, the loop does
    // not run and the error gives false.
    return !error;
}

}  // namespace

bool StopProcess(pid_t pid) {
    if (kill(pid, SIGSTOP) != 0) return false;
    return WaitUntil([pid] { return AllThreadsStopped(pid); });
}
