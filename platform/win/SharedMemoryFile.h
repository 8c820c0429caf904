#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace win {

// A mapped file below /dev/shm, the common ground of named shared memory and named events.
class SharedMemoryFile {
public:
    SharedMemoryFile() = default;
    SharedMemoryFile(SharedMemoryFile&& other) noexcept;
    SharedMemoryFile& operator=(SharedMemoryFile&& other) noexcept;
    SharedMemoryFile(const SharedMemoryFile&) = delete;
    SharedMemoryFile& operator=(const SharedMemoryFile&) = delete;
    ~SharedMemoryFile();

    enum class Outcome { Created, Opened, Failed };

    // Makes the file at `path` with `size` bytes, prepared by `init` before any other process can
    // see it (it is built under a private name and linked into place), or opens the file already
    // there. A file that exists keeps its own size.
    static Outcome createOrOpen(const std::string& path, std::uint64_t size,
                                const std::function<void(void*)>& init, SharedMemoryFile& file);
    // Opens an existing file; its size is what fstat reports.
    static bool open(const std::string& path, SharedMemoryFile& file);

    void* data() const { return data_; }
    std::uint64_t size() const { return size_; }
    // True while the file is held open (and so counted among its holders).
    bool valid() const { return fd_ >= 0; }

    // Lets go of the file, so that it is no longer counted among its holders, while its view stays mapped.
    // An `open` of the same file of the same size keeps that view: a new view costs a page fault on each
    // of its pages at first use.
    void closeHandle();

private:
    bool mapWhole(int fd);
    void release();

    int fd_ = -1;
    void* data_ = nullptr;
    std::uint64_t size_ = 0;
    dev_t device_ = 0;  // the mapped file, told apart from a new file of the same name
    ino_t inode_ = 0;
};

}  // namespace win
