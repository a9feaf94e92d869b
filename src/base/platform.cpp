/*
 * Reduces the system's file status to the program's own FileStatus. The type tests and
 * openRegularFile all go through _stat, whose null check covers them too.
 */
#include "base/platform.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace {

void toFileStatus(const struct stat& st, FileStatus* out) {
    // Stays 0 for devices, FIFOs and sockets, so neither type test matches them.
    unsigned int type = 0;
    if (S_ISDIR(st.st_mode))
        type = kModeDirectory;
    else if (S_ISREG(st.st_mode))
        type = kModeRegular;
    // The permission bits lie outside kModeTypeMask: a directory with 0755 becomes 0x41ED, and
    // masking gives back 0x4000.
    out->st_mode = type | (st.st_mode & 0777);
    out->st_size = static_cast<int64_t>(st.st_size);
}

bool hasType(const char* path, unsigned int type) {
    FileStatus st;
    if (_stat(path, &st) != 0) return false;
    return (st.st_mode & kModeTypeMask) == type;
}

}  // namespace

int _stat(const char* path, FileStatus* out) {
    struct stat st;
    if (path == nullptr || ::stat(path, &st) != 0) return -1;
    toFileStatus(st, out);
    return 0;
}

int statAt(int directory, const char* name, FileStatus* out) {
    struct stat st;
    // Flag 0 follows links, keeping the answer in line with _stat.
    if (name == nullptr || ::fstatat(directory, name, &st, 0) != 0) return -1;
    toFileStatus(st, out);
    return 0;
}

int _mkdir(const char* path) { return ::mkdir(path, 0777) == 0 ? 0 : -1; }

bool fileExists(const char* path) { return hasType(path, kModeRegular); }

bool dirExists(const char* path) { return hasType(path, kModeDirectory); }

FILE* openRegularFile(const char* path) {
    if (path == nullptr || !fileExists(path)) return nullptr;
    return fopen(path, "rb");
}
