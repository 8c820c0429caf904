/*
 * Chooses a per-process IPC namespace and exports it as T4_IPC_NAMESPACE. It records the
 * shared-object prefix in a process-wide set and, at exit, deletes the matching entries in
 * /dev/shm. The set, its owner pid and the one exit handler are shared under a mutex, so repeated
 * calls only add prefixes and update the owner.
 */
#include "testsupport/PrivateIpcNamespace.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/win/SharedMemoryName.h"

namespace {

struct ChosenNamespaces {
    std::mutex lock;
    std::set<std::string> prefixes;
    pid_t owner = 0;
};

ChosenNamespaces& Chosen() {
    static auto* chosen = new ChosenNamespaces;  // still there for the exit handler
    return *chosen;
}

// A forked child that exits without exec runs the handlers too: only the chooser removes the objects.
void RemoveNamedObjects() {
    auto& chosen = Chosen();
    std::lock_guard guard(chosen.lock);
    if (getpid() != chosen.owner) return;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        const std::string path = entry.path().string();
        for (const auto& prefix : chosen.prefixes) {
            if (path.compare(0, prefix.size(), prefix) == 0) std::filesystem::remove(entry.path(), error);
        }
    }
}

}  // namespace

std::string UsePrivateIpcNamespace(const std::string& tag) {
    const std::string name = tag + std::to_string(getpid());
    setenv("T4_IPC_NAMESPACE", name.c_str(), 1);
    auto& chosen = Chosen();
    std::lock_guard guard(chosen.lock);
    // Owner 0 means no call has happened yet, so the handler is registered exactly once.
    if (chosen.owner == 0) std::atexit(RemoveNamedObjects);
    // A forked child that calls this again becomes the owner, and only it removes the objects.
    chosen.owner = getpid();
    chosen.prefixes.insert(win::sharedObjectPrefix());
    return name;
}
