#include "platform/win/SharedMemoryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/win/FormatText.h"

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

bool SharedMemoryFile::mapWhole(int fd, bool view) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0) {
        close(fd);
        return false;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    void* data = nullptr;
    if (view && size > 0) {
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

namespace {

// Repeats a positioned read or write until every byte moved; false when one moves nothing or fails.
template <class Byte, class Move>
bool MoveAll(int fd, Byte* bytes, std::uint64_t size, std::uint64_t offset, Move move) {
    while (fd >= 0 && size > 0) {
        const ssize_t done = move(fd, bytes, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        size -= static_cast<std::uint64_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return size == 0;
}

}  // namespace

bool SharedMemoryFile::read(std::uint64_t offset, void* data, std::uint64_t size) const {
    return MoveAll(fd_, static_cast<std::uint8_t*>(data), size, offset, ::pread);
}

bool SharedMemoryFile::write(std::uint64_t offset, const void* data, std::uint64_t size) const {
    return MoveAll(fd_, static_cast<const std::uint8_t*>(data), size, offset, ::pwrite);
}

namespace {

// Why an opened file is not ours to use, or nothing when it is.
std::optional<std::string> Untrusted(int fd, const std::string& path) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return win::FormatText("%s cannot be examined", path.c_str());
    if (!S_ISREG(st.st_mode)) return win::FormatText("%s is not a regular file", path.c_str());
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return win::FormatText("%s belongs to user %u", path.c_str(), static_cast<unsigned>(st.st_uid));
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return win::FormatText("%s is open to other users (mode %04o)", path.c_str(),
                               static_cast<unsigned>(st.st_mode & 07777));
    return std::nullopt;
}

// Opens the file at `path` for reading and writing, never through a symlink nor held up by a FIFO; -1 when
// there is none or it is refused.
int OpenTrusted(const std::string& path, std::string* refusal) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP && refusal) *refusal = win::FormatText("%s is a symbolic link", path.c_str());
        if (errno == EACCES && refusal) *refusal = win::FormatText("%s may not be opened", path.c_str());
        return -1;
    }
    if (const auto why = Untrusted(fd, path)) {
        if (refusal) *refusal = *why;
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// Every process that holds an object holds a shared lock on its file, so a file whose lock nobody holds
// was left by processes that died without removing it: like a named object on Windows, it no longer exists.
enum class Holding { Live, Stale, Gone };

bool samePlace(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Joins the holders of the file `fd` opened at `path`; a stale file is removed from its name.
Holding holdOrDrop(int fd, const std::string& path) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (samePlace(fd, path)) unlink(path.c_str());
        return Holding::Stale;
    }
    if (flock(fd, LOCK_SH) != 0) return Holding::Gone;
    // The name may have passed to a new file while this one was looked at.
    return samePlace(fd, path) ? Holding::Live : Holding::Gone;
}

}  // namespace

bool SharedMemoryFile::open(const std::string& path, SharedMemoryFile& file, std::string* refusal,
                            bool view) {
    // A name that passed to a new file while it was opened is opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = OpenTrusted(path, refusal);
        if (fd < 0) return false;
        const Holding holding = holdOrDrop(fd, path);
        if (holding == Holding::Live) return file.mapWhole(fd, view);
        close(fd);
        if (holding == Holding::Stale) return false;
    }
    return false;
}

SharedMemoryFile::Outcome SharedMemoryFile::createOrOpen(const std::string& path, std::uint64_t size,
                                                         const std::function<void(void*)>& init,
                                                         SharedMemoryFile& file, std::string* refusal) {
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
    // Held before the name appears, so no other process can take the new file for a stale one.
    if (flock(made.fd_, LOCK_SH) != 0) {
        unlink(temporary.c_str());
        return Outcome::Failed;
    }
    // A stale file under the name is removed and the name tried again; a few tries get past others
    // doing the same.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (link(temporary.c_str(), path.c_str()) == 0) {
            unlink(temporary.c_str());
            file = std::move(made);
            return Outcome::Created;
        }
        if (errno != EEXIST) break;
        const int existing = OpenTrusted(path, refusal);
        if (existing < 0) {
            if (errno == ENOENT) continue;
            unlink(temporary.c_str());
            return errno == EACCES || errno == ELOOP ? Outcome::Refused : Outcome::Failed;
        }
        if (holdOrDrop(existing, path) == Holding::Live) {
            unlink(temporary.c_str());
            return file.mapWhole(existing) ? Outcome::Opened : Outcome::Failed;
        }
        close(existing);
    }
    unlink(temporary.c_str());
    return Outcome::Failed;
}

}  // namespace win
