#include "base/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

#include "base/cleanup.h"

namespace {

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The permissions a newly created file gets: those of the file it replaces
// (replaced: its status, or null when there is none), or what fopen would
// give (0666 less the umask).
mode_t modeFor(const struct stat* replaced) {
    if (replaced != nullptr) return replaced->st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Whether st is the file standard output or standard error goes to (say
// -file /dev/stdout with the output redirected to a file): renaming over it
// would cut the program's own messages off, so it is written directly.
bool isStandardOutput(const struct stat& st) {
    for (int fd : {1, 2}) {
        struct stat out;
        if (fstat(fd, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) return true;
    }
    return false;
}

}  // namespace

std::string resolveLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> buffer(PATH_MAX + 1);
        const ssize_t n = readlink(current.c_str(), buffer.data(), PATH_MAX);
        if (n <= 0) return current;
        const std::string link(buffer.data(), size_t(n));
        current = link[0] == '/' ? link : directoryOf(current) + "/" + link;
    }
    return current;
}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const std::string& path, const char* mode) {
    discard();
    // What the name stands for, as the system follows its links (including
    // /dev/stdout's, which lead through /proc to a pipe or a terminal).
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (exists && (!S_ISREG(st.st_mode) || isStandardOutput(st))) {
        direct_ = true;
        target_ = path;
        file_ = fopen(path.c_str(), mode);
        return file_ != nullptr;
    }
    target_ = resolveLinks(path);
    // A write-protected file stays protected, as it would with fopen.
    if (exists && access(target_.c_str(), W_OK) != 0) return false;
    direct_ = false;
    std::string name = target_;
    const size_t slash = name.rfind('/');
    name.insert(slash == std::string::npos ? 0 : slash + 1, ".");
    name += ".vorlith-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    int fd;
    {
        // Created and registered in one step, so that an interrupt never
        // misses it.
        cleanup::Guard guard(cleanup::lock());
        fd = mkstemp(buffer.data());
        if (fd < 0) return false;
        temp_ = buffer.data();
        cleanupHandle_ = cleanup::add(temp_, cleanup::Kind::File);
    }
    fchmod(fd, modeFor(exists ? &st : nullptr));
    file_ = fdopen(fd, mode);
    if (file_ == nullptr) {
        const int saved = errno;
        close(fd);
        discard();
        errno = saved;
        return false;
    }
    return true;
}

bool ReplacingFile::commit() {
    if (file_ == nullptr) {
        errno = EBADF;
        return false;
    }
    const bool flushed = fflush(file_) == 0 && ferror(file_) == 0;
    int saved = errno;
    const bool closed = fclose(file_) == 0;
    if (flushed && !closed) saved = errno;
    file_ = nullptr;
    if (!flushed || !closed) {
        discard();
        errno = saved != 0 ? saved : EIO;
        return false;
    }
    if (direct_) return true;
    cleanup::Guard guard(cleanup::lock());
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        saved = errno;
        std::remove(temp_.c_str());
        cleanup::forget(cleanupHandle_);
        cleanupHandle_ = -1;
        temp_.clear();
        errno = saved;
        return false;
    }
    cleanup::forget(cleanupHandle_);
    cleanupHandle_ = -1;
    temp_.clear();
    return true;
}

void ReplacingFile::discard() {
    if (file_ != nullptr) fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) std::remove(temp_.c_str());
    temp_.clear();
    cleanup::forget(cleanupHandle_);
    cleanupHandle_ = -1;
}
