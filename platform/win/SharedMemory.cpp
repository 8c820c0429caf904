#include "platform/win/SharedMemory.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/win/SharedMemoryName.h"

namespace win {
namespace {

// Names this process created, with the number of its open SharedMemory objects of that name.
struct CreatedNames {
    std::mutex lock;
    std::map<std::string, int> openCount;
    pid_t owner = 0;  // a forked child inherits the names but does not own them
};

CreatedNames& createdNames() {
    static auto* names = new CreatedNames;  // outlives every static SharedMemory
    return *names;
}

// At the end of the process the names it still holds go, also those of objects kept for its whole life.
void RemoveCreatedNames() {
    auto& names = createdNames();
    std::lock_guard guard(names.lock);
    if (names.owner != getpid()) return;
    for (const auto& [path, count] : names.openCount) unlink(path.c_str());
    names.openCount.clear();
}

}  // namespace

SharedMemory::SharedMemory(SharedMemoryFile file, std::string path, bool creator)
    : file_(std::move(file)), path_(std::move(path)), creator_(creator) {}

SharedMemory::~SharedMemory() {
    if (!creator_) return;
    auto& names = createdNames();
    std::lock_guard guard(names.lock);
    const auto entry = names.openCount.find(path_);
    if (entry != names.openCount.end() && --entry->second == 0) {
        names.openCount.erase(entry);
        unlink(path_.c_str());
    }
}

std::unique_ptr<SharedMemory> SharedMemory::create(std::string_view name, std::uint64_t size, bool* existed,
                                                   std::string* refusal) {
    const auto path = sharedObjectPath("map", name);
    if (!path || size == 0) return nullptr;
    auto& names = createdNames();
    std::lock_guard guard(names.lock);
    SharedMemoryFile file;
    const auto outcome = SharedMemoryFile::createOrOpen(*path, size, nullptr, file, refusal);
    if (outcome == SharedMemoryFile::Outcome::Failed || outcome == SharedMemoryFile::Outcome::Refused)
        return nullptr;
    if (existed) *existed = outcome == SharedMemoryFile::Outcome::Opened;
    // A second create of a name this process made shares the first one's duty to remove it.
    if (names.owner != getpid()) {
        if (names.owner == 0) std::atexit(RemoveCreatedNames);
        names.owner = getpid();
        names.openCount.clear();
    }
    const bool creator = outcome == SharedMemoryFile::Outcome::Created || names.openCount.count(*path) > 0;
    if (creator) ++names.openCount[*path];
    return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(file), *path, creator));
}

std::unique_ptr<SharedMemory> SharedMemory::open(std::string_view name, std::string* refusal, bool view) {
    const auto path = sharedObjectPath("map", name);
    SharedMemoryFile file;
    if (!path || !SharedMemoryFile::open(*path, file, refusal, view)) return nullptr;
    return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(file), *path, false));
}

}  // namespace win
