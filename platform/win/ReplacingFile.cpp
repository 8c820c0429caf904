/*
 * Writes a replacement file beside a target and swaps it in only when it is whole. The constructor
 * tries random sibling names until an exclusive create succeeds, and callers write through
 * Descriptor or NewStream. Commit syncs, closes and renames the file over the target. Discard,
 * also run by the destructor, closes and removes any file not committed.
 */
#include "platform/win/ReplacingFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace win {

namespace {

constexpr int kNameAttempts = 100;

// Six letters or digits from the kernel's random source, as mkstemp would choose them.
std::string RandomSuffix() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint8_t random[6] = {};
    // A failed or short read of random bytes gives an empty suffix, which stops the constructor
    // with no file open.
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
    std::string suffix;
    // Each random byte picks one of the 62 letters and digits by its remainder.
    for (uint8_t byte : random) suffix += kLetters[byte % (sizeof kLetters - 1)];
    return suffix;
}

}  // namespace

ReplacingFile::ReplacingFile(std::filesystem::path target) : target_(std::move(target)) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string suffix = RandomSuffix();
        if (suffix.empty()) return;
        std::filesystem::path name = target_;
        name += "." + suffix;
        // O_EXCL with O_CREAT never follows a link at the name; 0666 leaves the mode to the umask.
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporary_ = std::move(name);
            return;
        }
        // Only a name collision is retried, up to kNameAttempts; any other error ends the attempts
        // at once.
        if (errno != EEXIST) return;
    }
}

ReplacingFile::~ReplacingFile() {
    Discard();
}

std::FILE* ReplacingFile::NewStream() {
    if (fd_ < 0) return nullptr;
    // The stream gets a duplicate descriptor, so closing the stream leaves fd_ open for Commit to
    // sync and close.
    const int own = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    std::FILE* stream = ::fdopen(own, "wb");
    if (!stream) ::close(own);
    return stream;
}

bool ReplacingFile::Commit() {
    if (fd_ < 0) return false;
    // Syncing before the rename means the target name never points at contents that are not yet on
    // disk.
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    // Marked closed before any Discard, so Discard does not close it a second time.
    fd_ = -1;
    if (synced && closed && ::rename(temporary_.c_str(), target_.c_str()) == 0) {
        // Cleared so the destructor's Discard does not unlink what is now the target.
        temporary_.clear();
        return true;
    }
    Discard();
    return false;
}

void ReplacingFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace win
