#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win/SharedMemoryFile.h"

namespace win {

// A named file mapping, read and write, visible to every process of the same IPC namespace.
// The process that created the name removes it when its last SharedMemory of that name closes, or when it
// ends; views that other processes hold stay valid until they close them. A mapping is made with mode
// 0600, and one that exists is taken only when it is this user's (or root's) and closed to others.
class SharedMemory {
public:
    // Creates the mapping with `size` bytes (size > 0), or opens it with its own size when the name
    // already exists (`existed` tells which). Null on failure; a mapping that is not ours is refused, with
    // the reason in `refusal`.
    static std::unique_ptr<SharedMemory> create(std::string_view name, std::uint64_t size,
                                                bool* existed = nullptr, std::string* refusal = nullptr);
    // Opens an existing mapping; its size is the mapping's real size. Null when there is none or it is
    // refused (the reason in `refusal`). Without `view` it is reached through read and write only.
    static std::unique_ptr<SharedMemory> open(std::string_view name, std::string* refusal = nullptr,
                                              bool view = true);

    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    std::byte* data() const { return static_cast<std::byte*>(file_.data()); }
    std::uint64_t size() const { return file_.size(); }
    // Copies that a mapping resized by someone else cannot turn into SIGBUS (SharedMemoryFile).
    bool read(std::uint64_t offset, void* data, std::uint64_t size) const {
        return file_.read(offset, data, size);
    }
    bool write(std::uint64_t offset, const void* data, std::uint64_t size) const {
        return file_.write(offset, data, size);
    }

private:
    SharedMemory(SharedMemoryFile file, std::string path, bool creator);

    SharedMemoryFile file_;
    std::string path_;
    bool creator_;
};

}  // namespace win
