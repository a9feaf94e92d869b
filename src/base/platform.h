// The thin layer over the POSIX file-status calls: the status of a path or
// of a name in an open directory, the two type tests the program makes, and
// creating a directory.
#ifndef VORLITH_BASE_PLATFORM_H
#define VORLITH_BASE_PLATFORM_H

#include <cstdint>
#include <cstdio>

// File status as the program needs it: type bits and size.
struct FileStatus {
    unsigned int st_mode;  // type bits: 0xF000 mask, 0x4000 directory, 0x8000 regular file
    int64_t st_size;
};
constexpr unsigned int kModeTypeMask = 0xF000;
constexpr unsigned int kModeDirectory = 0x4000;
constexpr unsigned int kModeRegular = 0x8000;

// Queries the status of path (links followed, like stat).
// REQUIRES: out points to a FileStatus.
// Returns 0 with *out filled, -1 when path is null or cannot be queried.
int _stat(const char* path, FileStatus* out);
// The same for the entry name of the open directory with descriptor
// directory: a lookup of one name instead of a whole path.
// REQUIRES: directory is an open directory's descriptor; out points to a FileStatus.
// Returns 0 with *out filled, -1 when name is null or cannot be queried.
int statAt(int directory, const char* name, FileStatus* out);
// Creates one directory level (permissions 0777 less the umask).
// REQUIRES: path is a terminated string.
// Returns 0 on success, -1 on failure (like mkdir).
int _mkdir(const char* path);

// Returns whether path names a regular file (links followed); false for null.
bool fileExists(const char* path);
// Returns whether path names a directory (links followed); false for null.
bool dirExists(const char* path);

// Opens a regular file for binary reading; anything else (missing, a
// directory, a device, a FIFO that would wait for a writer) counts as a
// file that cannot be opened.
// Returns the open file, which the caller closes, or null.
FILE* openRegularFile(const char* path);

#endif
