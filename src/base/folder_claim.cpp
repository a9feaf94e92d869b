#include "base/folder_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// flock, again when a signal cut the wait short.
int lockFolder(int fd, int operation) {
    int r;
    while ((r = flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return r;
}

// Whether fd is the folder that path names now.
bool stillNamedBy(int fd, const std::string& path) {
    struct stat open, named;
    return fstat(fd, &open) == 0 && open.st_nlink > 0 && stat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

FolderClaim::~FolderClaim() { release(); }

bool FolderClaim::take(const std::string& path, const std::function<void()>& sweep) {
    release();
    // A few tries: each one that fails lost a race with a run that removed
    // the folder, which is rare.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        // Alone: no live run has files here, so the run files are a dead
        // run's. A run that takes the folder meanwhile waits below until
        // the sweep is done.
        if (lockFolder(fd, LOCK_EX | LOCK_NB) == 0 && stillNamedBy(fd, path)) sweep();
        if (lockFolder(fd, LOCK_SH) != 0) {
            close(fd);
            return false;
        }
        if (stillNamedBy(fd, path)) {
            fd_ = fd;
            return true;
        }
        close(fd);
    }
    return false;
}

bool FolderClaim::ifAlone(const std::function<void()>& fn) {
    const bool alone = fd_ < 0 || lockFolder(fd_, LOCK_EX | LOCK_NB) == 0;
    if (alone) fn();
    // A failed conversion may have dropped the shared lock; either way the
    // hold goes back to a shared one.
    if (fd_ >= 0) lockFolder(fd_, LOCK_SH);
    return alone;
}

void FolderClaim::release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}
