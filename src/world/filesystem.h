// Directory listing over opendir/readdir/closedir with a status query per entry.
#ifndef VORLITH_FILESYSTEM_H
#define VORLITH_FILESYSTEM_H

#include <dirent.h>
#include <cstdint>

// One entry of a directory listing.
struct DirEntry {
    char name[300];    // the entry's name, cut to 299 characters
    bool isdir;        // a directory (links followed)
    int32_t filesize;  // bytes (links followed)
};

// An entry whose status cannot be read (a dangling link, a link loop) is
// passed over by both open and next.
namespace Dir {
// Opens the directory at path and reads its first entry into file.
// Returns the open directory, which close ends, or null when path is null,
// cannot be opened or has no entry.
DIR* open(const char* path, DirEntry& file);
// Reads the next entry of dir into file.
// REQUIRES: path is the path dir was opened with.
// Returns false when dir or path is null or there is no further entry.
bool next(DIR* dir, const char* path, DirEntry& file);
// Closes dir; null is allowed.
void close(DIR* dir);
}  // namespace Dir

#endif
