// Directory listing over opendir/readdir/closedir with a status query per
// entry, or only where the directory does not tell an entry's type itself.
#ifndef VORLITH_FILESYSTEM_H
#define VORLITH_FILESYSTEM_H

#include <dirent.h>
#include <cstdint>
#include <string>

// One entry of a directory listing.
struct DirEntry {
    char name[300];    // the entry's name, cut to 299 characters
    bool isdir;        // a directory (links followed)
    int32_t filesize;  // bytes (links followed); -1 when listed with EntryDetail::kType
};

// What a listing fills in. kType leaves the size out, so that a plain file or
// directory is taken from the listing as it stands and needs no status query
// (links, and entries of a file system that gives no types, are still
// queried: the same entries are listed, with the same isdir, either way).
enum class EntryDetail { kTypeAndSize, kType };

// An entry whose status cannot be read (a dangling link, a link loop) is
// passed over by both open and next.
namespace Dir {
// Opens the directory at path and reads its first entry into file.
// Returns the open directory, which close ends, or null when path is null,
// cannot be opened or has no entry.
DIR* open(const char* path, DirEntry& file, EntryDetail detail = EntryDetail::kTypeAndSize);
// Reads the next entry of dir into file.
// REQUIRES: path is the path dir was opened with.
// Returns false when dir or path is null or there is no further entry.
bool next(DIR* dir, const char* path, DirEntry& file, EntryDetail detail = EntryDetail::kTypeAndSize);
// Closes dir; null is allowed.
void close(DIR* dir);
}  // namespace Dir

// Calls fn for every entry of the directory at path (name and type, no
// sizes); false when it cannot be listed.
template <class F>
bool listDirectory(const std::string& path, F&& fn) {
    DirEntry entry;
    DIR* dir = Dir::open(path.c_str(), entry, EntryDetail::kType);
    if (dir == nullptr) return false;
    do {
        fn(entry);
    } while (Dir::next(dir, path.c_str(), entry, EntryDetail::kType));
    Dir::close(dir);
    return true;
}

#endif
