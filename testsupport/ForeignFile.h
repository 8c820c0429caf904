#pragma once

#include <sys/types.h>

#include <string>

// A file made at `path` by the user `uid` with `mode` and `bytes` bytes, held (a shared flock) as the file of
// a live named mapping or event is, until the object is destroyed, which removes it. Another user's file is
// made and held by a child process that takes that user's ids (the test must run as root); the test's own
// user's is made in the test's process.
class ForeignFile {
public:
    ForeignFile(const std::string& path, uid_t uid, mode_t mode, off_t bytes = 1 << 16);
    ~ForeignFile();
    ForeignFile(const ForeignFile&) = delete;
    ForeignFile& operator=(const ForeignFile&) = delete;

    bool made() const { return made_; }

private:
    std::string path_;
    pid_t child_ = -1;
    int hold_ = -1;  // the child's pipe, or the file itself when it is made here
    bool made_ = false;
};
