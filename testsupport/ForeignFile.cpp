/*
 * Creates a file of a given mode and size and holds a shared flock on it, either in the test's
 * process or in a forked child that takes another user's ids. The child reports success over one
 * pipe and waits on a second pipe until the destructor closes it.
 */
#include "testsupport/ForeignFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The file, made and held; -1 when a step failed.
int MakeHeld(const std::string& path, mode_t mode, off_t bytes) {
    // O_EXCL makes the call fail when the path already exists.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // The mode passed to open is masked by the umask, so fchmod sets the exact mode afterwards.
    if (fchmod(fd, mode) != 0 || ftruncate(fd, bytes) != 0 || flock(fd, LOCK_SH) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ForeignFile::ForeignFile(const std::string& path, uid_t uid, mode_t mode, off_t bytes) : path_(path) {
    if (uid == geteuid()) {
        hold_ = MakeHeld(path, mode, bytes);
        made_ = hold_ >= 0;
        return;
    }
    int ready[2], hold[2];
    if (pipe(ready) != 0) return;
    if (pipe(hold) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    child_ = fork();
    if (child_ == 0) {
        close(ready[0]);
        close(hold[1]);
        // The group ids go first, because once the user ids are dropped the process may no longer
        // change its group.
        if (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(2);
        if (MakeHeld(path, mode, bytes) < 0 || write(ready[1], "r", 1) != 1) _exit(3);
        char c;
        (void)!read(hold[0], &c, 1);  // until the test lets go
        _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    hold_ = hold[1];
    char c;
    // The read returns 0 when the child exits without writing, so made_ stays false.
    made_ = child_ > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
}

ForeignFile::~ForeignFile() {
    // Closing the write end makes the child's read return 0, so it exits and waitpid returns.
    if (hold_ >= 0) close(hold_);
    if (child_ > 0) waitpid(child_, nullptr, 0);
    unlink(path_.c_str());
}
