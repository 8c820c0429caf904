/*
 * Settles the program folder and turns Windows-style names into paths under it. SetProgramFolder
 * picks the folder once, under a mutex; without it, the first ProgramFolder call caches the
 * executable's folder. Later calls return that cached path.
 */
#include "platform/win/ProgramFolder.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace win {

namespace {

std::mutex folderMutex;
std::optional<std::filesystem::path> chosenFolder;

// /proc/self/exe links to the running executable; when it cannot be read, the current directory is
// used.
std::filesystem::path ExecutableFolder() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::filesystem::current_path();
    return exe.parent_path();
}

}  // namespace

std::filesystem::path ProgramFolder() {
    std::lock_guard lock(folderMutex);
    if (!chosenFolder) chosenFolder = ExecutableFolder();
    return *chosenFolder;
}

void SetProgramFolder(const std::optional<std::string>& home, const char* envName) {
    std::filesystem::path folder;
    const char* fromEnvironment = envName ? std::getenv(envName) : nullptr;
    if (home && !home->empty()) {
        folder = *home;
    } else if (fromEnvironment && *fromEnvironment) {
        folder = fromEnvironment;
    } else {
        folder = ExecutableFolder();
    }
    std::error_code error;
    // Should absolute fail, the folder is kept as given.
    auto absolute = std::filesystem::absolute(folder, error);
    std::lock_guard lock(folderMutex);
    chosenFolder = error ? folder : absolute;
}

std::filesystem::path JoinWindowsName(const std::filesystem::path& folder, std::string_view windowsName) {
    std::string relative(windowsName);
    for (char& c : relative) {
        if (c == '\\') c = '/';
    }
    while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
    return folder / relative;
}

std::filesystem::path ProgramPath(std::string_view windowsName) {
    return JoinWindowsName(ProgramFolder(), windowsName);
}

}  // namespace win
