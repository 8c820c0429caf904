#include "platform/win/SharedMemoryFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace win {

SharedMemoryFile::SharedMemoryFile(SharedMemoryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

SharedMemoryFile& SharedMemoryFile::operator=(SharedMemoryFile&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SharedMemoryFile::~SharedMemoryFile() {
    release();
}

void SharedMemoryFile::release() {
    if (data_) munmap(data_, size_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    data_ = nullptr;
    size_ = 0;
}

bool SharedMemoryFile::mapWhole(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0) {
        close(fd);
        return false;
    }
    void* data = nullptr;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > 0) {
        data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            close(fd);
            return false;
        }
    }
    release();
    fd_ = fd;
    data_ = data;
    size_ = size;
    return true;
}

bool SharedMemoryFile::open(const std::string& path, SharedMemoryFile& file) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    return fd >= 0 && file.mapWhole(fd);
}

SharedMemoryFile::Outcome SharedMemoryFile::createOrOpen(const std::string& path, std::uint64_t size,
                                                         const std::function<void(void*)>& init,
                                                         SharedMemoryFile& file) {
    static std::atomic<unsigned> counter{0};
    const std::string temporary = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
    int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Outcome::Failed;
    SharedMemoryFile made;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        unlink(temporary.c_str());
        return Outcome::Failed;
    }
    if (!made.mapWhole(fd)) {  // closes fd on failure
        unlink(temporary.c_str());
        return Outcome::Failed;
    }
    if (init) init(made.data());
    const bool linked = link(temporary.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    unlink(temporary.c_str());
    if (linked) {
        file = std::move(made);
        return Outcome::Created;
    }
    if (linkError != EEXIST) return Outcome::Failed;
    return open(path, file) ? Outcome::Opened : Outcome::Failed;
}

}  // namespace win
