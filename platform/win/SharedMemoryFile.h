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

    enum class Outcome { Created, Opened, Failed, Refused };

    // Makes the file at `path` with `size` bytes and mode 0600, prepared by `init` before any other process
    // can see it (it is built exclusively under a private name and linked into place), or opens the file
    // already there. A file that exists keeps its own size, and is taken only when it is ours (below);
    // otherwise Refused, with the reason in `refusal`.
    static Outcome createOrOpen(const std::string& path, std::uint64_t size,
                                const std::function<void(void*)>& init, SharedMemoryFile& file,
                                std::string* refusal = nullptr);
    // Opens an existing file; its size is what fstat reports. A file is taken only when it is a regular file
    // of this user (or of root) that no other user may read or write: another's could be read, changed or
    // resized under us. A refused file gives false with the reason in `refusal`. Without `view` nothing is
    // mapped: the file is reached through read and write only.
    static bool open(const std::string& path, SharedMemoryFile& file, std::string* refusal = nullptr,
                     bool view = true);

    // Positioned copies through the held file. A file that someone resized meanwhile reads short or grows
    // again, where a copy through the view would end the process with SIGBUS. False unless every byte moved.
    bool read(std::uint64_t offset, void* data, std::uint64_t size) const;
    bool write(std::uint64_t offset, const void* data, std::uint64_t size) const;

    void* data() const { return data_; }
    std::uint64_t size() const { return size_; }
    // True while the file is held open (and so counted among its holders).
    bool valid() const { return fd_ >= 0; }

private:
    bool mapWhole(int fd, bool view = true);
    void release();

    int fd_ = -1;
    void* data_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace win
