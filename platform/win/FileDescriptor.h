#pragma once

#include <utility>

namespace win {

// An open file descriptor that this object owns: closed when the object ends, handed on by moving, never
// copied. An empty one holds -1.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Closes the descriptor now and leaves this object empty: 0, or the errno of the close (where a write
    // that the system deferred may fail); 0 when it was empty.
    int Close();

private:
    int fd_ = -1;
};

}  // namespace win
