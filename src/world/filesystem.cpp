#include "world/filesystem.h"

#include <cstdarg>
#include <cstring>

#include "base/platform.h"

namespace {

// Joins the strings given after size, up to the first null argument, into
// dst. The result is always terminated and holds at most size - 1
// characters; returns size when the strings did not fit, else the number of
// characters written (without the terminator).
int concat(char* dst, unsigned int size, const char* first, ...) {
    if (size == 0) return 0;
    unsigned int copied = 0;
    va_list args;
    va_start(args, first);
    for (const char* part = first; part != nullptr; part = va_arg(args, const char*)) {
        for (; *part != '\0'; ++part) {
            dst[copied++] = *part;
            if (copied == size) {
                dst[copied - 1] = '\0';
                va_end(args);
                return static_cast<int>(size);
            }
        }
    }
    va_end(args);
    dst[copied] = '\0';
    return static_cast<int>(copied);
}

void copyName(DirEntry& file, const char* name) {
    strncpy(file.name, name, sizeof(file.name) - 1);
    file.name[sizeof(file.name) - 1] = '\0';
}

// Takes the next entry of dir whose status can be read and fills file from
// it; false when the directory has no further entry. An entry that cannot be
// queried (a dangling link, a link loop, a path too long for the buffer) is
// passed over, so that one broken link does not hide the entries after it.
bool readEntry(DIR* dir, const char* path, DirEntry& file, EntryDetail detail) {
    for (;;) {
        struct dirent* entry = readdir(dir);
        if (entry == nullptr) return false;
        char fullPath[1000];
        const int length =
            concat(fullPath, sizeof(fullPath), path, "/", entry->d_name, static_cast<const char*>(nullptr));
        // The name is looked up in the open directory, which gives the status
        // of the full path without walking the path again (worlds of chunk
        // files have thousands of entries); a path cut short by the buffer is
        // queried as it stands.
        if (detail == EntryDetail::kType && length < static_cast<int>(sizeof(fullPath)) &&
            (entry->d_type == DT_DIR || entry->d_type == DT_REG)) {
            // Neither a link nor of unknown type: its type is what a status
            // query would report.
            copyName(file, entry->d_name);
            file.isdir = entry->d_type == DT_DIR;
            file.filesize = -1;
            return true;
        }
        FileStatus status;
        const int queried = length < static_cast<int>(sizeof(fullPath))
                                ? statAt(dirfd(dir), entry->d_name, &status)
                                : _stat(fullPath, &status);
        if (queried != 0) continue;
        copyName(file, entry->d_name);
        file.isdir = (status.st_mode & kModeTypeMask) == kModeDirectory;
        file.filesize = static_cast<int32_t>(status.st_size);
        return true;
    }
}

}  // namespace

namespace Dir {

DIR* open(const char* path, DirEntry& file, EntryDetail detail) {
    if (path == nullptr) return nullptr;
    DIR* dir = opendir(path);
    if (dir == nullptr) return nullptr;
    if (!readEntry(dir, path, file, detail)) {
        closedir(dir);
        return nullptr;
    }
    return dir;
}

bool next(DIR* dir, const char* path, DirEntry& file, EntryDetail detail) {
    if (dir == nullptr || path == nullptr) return false;
    return readEntry(dir, path, file, detail);
}

void close(DIR* dir) {
    if (dir != nullptr) closedir(dir);
}

}  // namespace Dir
