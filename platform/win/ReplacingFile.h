#pragma once

#include <cstdio>
#include <filesystem>

namespace win {

// A new file that takes the place of target only when it is whole. It is created exclusively under a name
// of its own in target's folder (an unpredictable name, never reached through a link, mode 0666 less the
// umask), and Commit renames it onto target: a link standing at target is replaced, not followed. A file
// never committed is removed, so a failed write (a full disk) leaves target as it was and nothing beside it.
class ReplacingFile {
public:
    explicit ReplacingFile(std::filesystem::path target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    // A stdio stream of its own over the new file, for writing; the caller closes it before Commit. Null
    // when the file is not open.
    std::FILE* NewStream();
    // Syncs and closes the new file and renames it onto target. False when any step fails; the new file is
    // then gone and target untouched.
    bool Commit();

private:
    void Discard();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
};

}  // namespace win
