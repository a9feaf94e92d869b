// Directory listing over opendir/readdir/closedir with a status query per entry.
#ifndef VORLITH_FILESYSTEM_H
#define VORLITH_FILESYSTEM_H

#include <cstdint>
#include <dirent.h>

struct myFile {
    char name[300];
    bool isdir;
    int32_t filesize;
};

namespace Dir {
DIR* open(char* path, myFile& file);
bool next(DIR* dir, char* path, myFile& file);
void close(DIR* dir);
}  // namespace Dir

#endif
