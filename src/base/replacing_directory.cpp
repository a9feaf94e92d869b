#include "base/replacing_directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "base/cleanup.h"

namespace {

// Prefix of the staging (and backup) directories; never part of an output.
const char kStagingPrefix[] = ".vorlith-";

// Creates a fresh directory PARENT/.vorlith-XXXXXX; empty with errno set
// when that fails.
std::string makeStagingDir(const std::string& parent) {
    std::string pattern = parent + "/" + kStagingPrefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return std::string();
    return buffer.data();
}

// Renames from/NAME to to/NAME for every name in turn, recording each one
// moved; stops at the first failure (errno set) and returns false.
bool moveAll(const std::string& from, const std::string& to, const std::vector<std::string>& names,
             std::vector<std::string>& moved) {
    for (const std::string& name : names) {
        if (rename((from + "/" + name).c_str(), (to + "/" + name).c_str()) != 0) return false;
        moved.push_back(name);
    }
    return true;
}

// Whether name is one that makeStagingDir gives.
bool isStagingName(const std::string& name) {
    const size_t prefix = sizeof(kStagingPrefix) - 1;
    if (name.size() != prefix + 6 || name.compare(0, prefix, kStagingPrefix) != 0) return false;
    for (size_t i = prefix; i < name.size(); ++i)
        if (!isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// Removes the staging (and backup) directories in parent: called when no
// live run writes into parent, so they are those of runs that died there.
void removeStagingDirs(const std::string& parent) {
    std::vector<std::string> names;
    cleanup::entryNames(parent, names);
    for (const std::string& name : names) {
        const std::string path = parent + "/" + name;
        struct stat st;
        if (isStagingName(name) && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            cleanup::removeTree(path);
    }
}

}  // namespace

ReplacingDirectory::~ReplacingDirectory() { discard(); }

DirectoryOpen ReplacingDirectory::open(const std::string& path, Rule owned) {
    discard();
    path_ = path;
    owned_ = std::move(owned);
    int err = 0;
    {
        // Created and registered in one step, so that an interrupt never
        // misses it.
        cleanup::Guard guard(cleanup::lock());
        if (mkdir(path.c_str(), 0777) == 0)
            createdHandle_ = cleanup::add(path, cleanup::Kind::EmptyDir);
        else if (errno != EEXIST)
            err = errno;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        errno = err != 0 ? err : ENOTDIR;
        return DirectoryOpen::NoDirectory;
    }
    // What runs that died in PATH left goes first, unless a live run writes
    // there too.
    claim_.take(path, [&path] { removeStagingDirs(path); });
    {
        cleanup::Guard guard(cleanup::lock());
        staging_ = makeStagingDir(path);
        err = errno;
        if (!staging_.empty()) {
            stagingHandle_ = cleanup::add(staging_, cleanup::Kind::Tree);
            return DirectoryOpen::Opened;
        }
    }
    discard();
    errno = err;
    return DirectoryOpen::NotWritable;
}

bool ReplacingDirectory::commit() {
    if (staging_.empty()) {
        errno = EBADF;
        return false;
    }
    // Held throughout: an interrupt waits until PATH holds one whole output.
    cleanup::Guard guard(cleanup::lock());
    std::vector<std::string> fresh, present;
    bool ok = cleanup::entryNames(staging_, fresh) && cleanup::entryNames(path_, present);
    int err = ok ? 0 : errno;
    const std::set<std::string> freshNames(fresh.begin(), fresh.end());
    // PATH's output, and whatever stands where a new entry goes.
    std::vector<std::string> earlier;
    for (const std::string& name : present)
        if (name.compare(0, sizeof(kStagingPrefix) - 1, kStagingPrefix) != 0 &&
            (freshNames.count(name) != 0 || owned_(name)))
            earlier.push_back(name);

    // The earlier output goes aside first, so that it can come back.
    std::string aside;
    int asideHandle = -1;
    if (ok && !earlier.empty()) {
        aside = makeStagingDir(path_);
        if (aside.empty()) {
            ok = false;
            err = errno;
        } else {
            asideHandle = cleanup::add(aside, cleanup::Kind::Tree);
        }
    }
    std::vector<std::string> movedAside, movedIn;
    ok = ok && moveAll(path_, aside, earlier, movedAside) && moveAll(staging_, path_, fresh, movedIn);
    if (!ok) {
        if (err == 0) err = errno;
        std::vector<std::string> ignored;
        moveAll(path_, staging_, movedIn, ignored);
        moveAll(aside, path_, movedAside, ignored);
    }
    if (!aside.empty()) {
        cleanup::removeTree(aside);
        cleanup::forget(asideHandle);
    }
    cleanup::removeTree(staging_);
    cleanup::forget(stagingHandle_);
    stagingHandle_ = -1;
    staging_.clear();
    if (ok) {
        // PATH holds the output now; it stays whatever comes.
        cleanup::forget(createdHandle_);
        createdHandle_ = -1;
    }
    errno = err;
    return ok;
}

void ReplacingDirectory::discard() {
    {
        // An interrupt meanwhile removes the same tree; the process must not
        // end with this removal half done.
        cleanup::Guard guard(cleanup::lock());
        if (!staging_.empty()) cleanup::removeTree(staging_);
        cleanup::forget(stagingHandle_);
    }
    staging_.clear();
    stagingHandle_ = -1;
    // A run that has just taken PATH must not find it gone.
    if (createdHandle_ >= 0) claim_.ifAlone([this] { rmdir(path_.c_str()); });
    cleanup::forget(createdHandle_);
    createdHandle_ = -1;
    claim_.release();
}
