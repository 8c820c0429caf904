#include "testsupport/StoppedProcess.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The state letter of a thread, from its stat line ("pid (name) S ...").
char ThreadState(const std::filesystem::path& task) {
    std::ifstream stat(task / "stat");
    std::string line;
    std::getline(stat, line);
    const auto end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
}

bool AllThreadsStopped(pid_t pid) {
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const char state = ThreadState(task.path());
        if (state != 'T' && state != 't') return false;
    }
    return !error;
}

}  // namespace

bool StopProcess(pid_t pid) {
    if (kill(pid, SIGSTOP) != 0) return false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!AllThreadsStopped(pid)) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
