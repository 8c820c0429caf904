/*
 * Opens the file without blocking, so a FIFO or device cannot hang the open. fstat on that same
 * descriptor then checks for a regular file, blocking mode is restored, and the size is recorded.
 * Any failure sets a status and a one-line problem and closes the descriptor.
 */
#include "platform/win/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace win {

namespace {

std::string CannotRead(const std::filesystem::path& path) {
    return "Cannot read " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

InputFile::InputFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A file that is absent keeps the Missing status and an empty problem.
        if (errno != ENOENT) {
            status_ = Status::Unreadable;
            problem_ = CannotRead(path);
        }
        return;
    }
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || flags < 0) {
        status_ = Status::Unreadable;
        problem_ = CannotRead(path);
    } else if (!S_ISREG(info.st_mode)) {
        status_ = Status::NotRegular;
        problem_ = "Not a regular file: " + path.string();
    } else if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        status_ = Status::Unreadable;
        problem_ = CannotRead(path);
    } else {
        fd_ = fd;
        size_ = static_cast<int64_t>(info.st_size);
        status_ = Status::Opened;
        return;
    }
    ::close(fd);
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::FILE* InputFile::TakeStream() {
    if (fd_ < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd_, "rb");
    // Only when fdopen succeeds does the stream own the descriptor; clearing fd_ then keeps the
    // destructor from closing it a second time.
    if (stream) fd_ = -1;
    return stream;
}

}  // namespace win
