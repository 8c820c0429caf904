#include "platform/win/SharedMemory.h"

#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/win/SharedMemoryName.h"

namespace win {
namespace {

// Names this process created, with the number of its open SharedMemory objects of that name.
struct CreatedNames {
    std::mutex lock;
    std::map<std::string, int> openCount;
};

CreatedNames& createdNames() {
    static auto* names = new CreatedNames;  // outlives every static SharedMemory
    return *names;
}

}  // namespace

SharedMemory::SharedMemory(SharedMemoryFile file, std::string path, bool creator)
    : file_(std::move(file)), path_(std::move(path)), creator_(creator) {}

SharedMemory::~SharedMemory() {
    if (!creator_) return;
    auto& names = createdNames();
    std::lock_guard guard(names.lock);
    if (--names.openCount[path_] == 0) {
        names.openCount.erase(path_);
        unlink(path_.c_str());
    }
}

std::unique_ptr<SharedMemory> SharedMemory::create(std::string_view name, std::uint64_t size, bool* existed) {
    const auto path = sharedObjectPath("map", name);
    if (!path || size == 0) return nullptr;
    auto& names = createdNames();
    std::lock_guard guard(names.lock);
    SharedMemoryFile file;
    const auto outcome = SharedMemoryFile::createOrOpen(*path, size, nullptr, file);
    if (outcome == SharedMemoryFile::Outcome::Failed) return nullptr;
    if (existed) *existed = outcome == SharedMemoryFile::Outcome::Opened;
    // A second create of a name this process made shares the first one's duty to remove it.
    const bool creator = outcome == SharedMemoryFile::Outcome::Created || names.openCount.count(*path) > 0;
    if (creator) ++names.openCount[*path];
    return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(file), *path, creator));
}

std::unique_ptr<SharedMemory> SharedMemory::open(std::string_view name) {
    const auto path = sharedObjectPath("map", name);
    SharedMemoryFile file;
    if (!path || !SharedMemoryFile::open(*path, file)) return nullptr;
    return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(file), *path, false));
}

void SharedMemory::letGo() {
    file_.closeHandle();
}

bool SharedMemory::openAgain() {
    if (SharedMemoryFile::open(path_, file_)) return true;
    file_ = SharedMemoryFile{};
    return false;
}

}  // namespace win
