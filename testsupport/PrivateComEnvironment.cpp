/*
 * Gives the test process a private IPC namespace and a registry folder named after it, exports the
 * folder through T4_REGISTRY for the programs it starts, and removes the folder at exit. Only the
 * process that set it up does the removal.
 */
#include "testsupport/PrivateComEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "testsupport/PrivateIpcNamespace.h"

namespace {

// A function-local static is built on first use, so it is ready even when the caller is itself a
// static initialiser.
std::filesystem::path& RegistryFolder() {
    static std::filesystem::path folder;
    return folder;
}

pid_t& OwnerPid() {
    static pid_t pid = 0;
    return pid;
}

// A forked child that exits without exec runs the handlers too: only the maker removes the folder.
void RemoveRegistryFolder() {
    if (getpid() != OwnerPid()) return;
    std::error_code ignored;
    std::filesystem::remove_all(RegistryFolder(), ignored);
}

}  // namespace

bool UsePrivateComEnvironment(const char* tag) {
    const std::string name = UsePrivateIpcNamespace(tag);
    RegistryFolder() = std::filesystem::temp_directory_path() / ("t4-registry-" + name);
    OwnerPid() = getpid();
    std::error_code ignored;
    // This clears anything left by an earlier process that had the same id.
    std::filesystem::remove_all(RegistryFolder(), ignored);
    setenv("T4_REGISTRY", RegistryFolder().c_str(), 1);
    std::atexit(RemoveRegistryFolder);
    return true;
}
