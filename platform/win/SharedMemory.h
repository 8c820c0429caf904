#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win/SharedMemoryFile.h"

namespace win {

// A named file mapping, read and write, visible to every process of the same IPC namespace.
// The process that created the name removes it when its last SharedMemory of that name closes;
// views that other processes hold stay valid until they close them.
class SharedMemory {
public:
    // Creates the mapping with `size` bytes (size > 0), or opens it with its own size when the name
    // already exists (`existed` tells which). Null on failure.
    static std::unique_ptr<SharedMemory> create(std::string_view name, std::uint64_t size,
                                                bool* existed = nullptr);
    // Opens an existing mapping; its size is the mapping's real size. Null when there is none.
    static std::unique_ptr<SharedMemory> open(std::string_view name);

    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    std::byte* data() const { return static_cast<std::byte*>(file_.data()); }
    std::uint64_t size() const { return file_.size(); }

    // An opener's pause between uses: `letGo` stops holding the mapping, so that it ends with its creator as
    // if this view were closed, but keeps the view; `openAgain` opens the name again and keeps the view when
    // the name still holds the same mapping of the same size (a new view costs a page fault on each of its
    // pages at first use). False, with nothing mapped, when the name holds no mapping.
    void letGo();
    bool openAgain();
    bool held() const { return file_.valid(); }

private:
    SharedMemory(SharedMemoryFile file, std::string path, bool creator);

    SharedMemoryFile file_;
    std::string path_;
    bool creator_;
};

}  // namespace win
