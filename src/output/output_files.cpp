#include "output/output_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/cleanup.h"

namespace {

// Creates one directory level; an existing directory is fine.
bool makeDirectory(const std::string& path, std::string& message) {
    int err = 0;
    {
        // The directory may lie in a registered staging directory that an
        // interrupt removes: nothing appears in it while that happens.
        cleanup::Guard guard(cleanup::lock());
        if (mkdir(path.c_str(), 0777) == 0) return true;
        err = errno;
    }
    struct stat st;
    if (err == EEXIST) {
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
        err = ENOTDIR;
    }
    message = "Error creating directory '" + path + "': " + strerror(err) + ".\n";
    return false;
}

}  // namespace

bool makeDirectories(const std::string& path, std::string& message) {
    // Starting at 1 skips the root slash, and doubled slashes are passed over: "/a//b" makes "/a"
    // here, then "/a//b" below.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (path[slash - 1] != '/' && !makeDirectory(path.substr(0, slash), message)) return false;
    return makeDirectory(path, message);
}

bool writeWholeFile(const std::string& path, const void* data, size_t size, std::string& message) {
    FILE* f;
    {
        // As for a directory above.
        cleanup::Guard guard(cleanup::lock());
        f = fopen(path.c_str(), "wb");
    }
    if (f == nullptr) {
        message = "Error opening '" + path + "' for writing: " + strerror(errno) + ".\n";
        return false;
    }
    bool ok = fwrite(data, 1, size, f) == size;
    int err = ok ? 0 : errno;
    // The data reach the system only now for small files: a full disk
    // shows here or at the close.
    if (fflush(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) message = "Error writing to '" + path + "': " + strerror(err != 0 ? err : EIO) + ".\n";
    return ok;
}
