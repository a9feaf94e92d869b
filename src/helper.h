// Small free functions used all over the program, and the thin layer over
// the POSIX file-status and directory calls.
#ifndef VORLITH_HELPER_H
#define VORLITH_HELPER_H

#include <cstdint>
#include <string>

// File status as the program needs it: type bits and size.
struct FileStatus {
    unsigned int st_mode;  // type bits: 0xF000 mask, 0x4000 directory, 0x8000 regular file
    int64_t st_size;
};
constexpr unsigned int kModeTypeMask = 0xF000;
constexpr unsigned int kModeDirectory = 0x4000;
constexpr unsigned int kModeRegular = 0x8000;

// Queries the status of path; 0 on success, -1 on failure (like stat).
int _stat(const char* path, FileStatus* out);
// Creates one directory level; 0 on success, -1 on failure (like mkdir).
int _mkdir(const char* path);

uint8_t clamp(int v);
std::string base36(int v);
int base10(const char* text);
void printProgress(unsigned int current, unsigned int total);
bool fileExists(const char* path);
bool dirExists(const char* path);
bool isNumeric(const char* text);
bool isAlphaWorld(const char* path);

#endif
