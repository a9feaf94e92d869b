/*
 * Wraps POSIX status and directory calls and converts numbers to and from base-36 text. The
 * existence checks all go through _stat, which reduces the system's mode to the program's own type
 * bits. base10 reverses base36 over the whole int range, while printProgress keeps its throttle
 * state between calls and so serves one loop at a time.
 */
#include "helper.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <ctime>

int _stat(const char* path, FileStatus* out) {
    struct stat st;
    if (path == nullptr || ::stat(path, &st) != 0) return -1;
    unsigned int type = 0;
    if (S_ISDIR(st.st_mode)) type = kModeDirectory;
    else if (S_ISREG(st.st_mode)) type = kModeRegular;
    // Anything neither directory nor regular file keeps type 0, so fileExists and dirExists both
    // return false for it.
    out->st_mode = type | (st.st_mode & 0777);
    out->st_size = static_cast<int64_t>(st.st_size);
    return 0;
}

int _mkdir(const char* path) { return ::mkdir(path, 0777) == 0 ? 0 : -1; }

uint8_t clamp(int v) {
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<uint8_t>(v);
}

std::string base36(int v) {
    // Work in 64 bits so that the most negative int has a positive counterpart.
    long long n = v;
    std::string sign;
    if (n < 0) {
        sign = "-";
        n = -n;
    }
    std::string digits;
    do {
        int d = static_cast<int>(n % 36);
        // Remainders arrive lowest digit first, hence the insertion at the front: 37 gives "1",
        // then "11".
        digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
        n /= 36;
    } while (n > 0);
    return sign + digits;
}

int base10(const char* text) {
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    unsigned int value = 0;  // unsigned: overlong names wrap instead of overflowing
    for (;; ++text) {
        char c = *text;
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
        else break;
        value = value * 36u + static_cast<unsigned int>(d);
    }
    int result = static_cast<int>(value);
    // Negating while unsigned lets "-zik0zk" return as -2147483648 without signed overflow.
    return negative ? static_cast<int>(0u - value) : result;
}

void printProgress(unsigned int current, unsigned int total) {
    static float lastp = -10;
    static int lastt = 0;
    // A loop starting at 0 clears the previous loop's state, so its first line prints at once.
    if (current == 0) {
        lastp = -10;
        lastt = 0;
    }
    int now = static_cast<int>(time(nullptr));
    if (now <= lastt && current != total) return;
    // A total of 0 only comes with current 0 (an empty loop); report it as done.
    double p = total == 0 ? 100.0 : double(current) / double(total) * 100.0;
    // After 10% was printed, the next line needs more than 10.99% and a later second; the final
    // call skips both conditions.
    if (p > lastp + 0.99 || current == total) {
        printf("[%.2f%%]\n", p);
        fflush(stdout);
        lastt = now;
        lastp = static_cast<float>(p);
    }
}

static bool hasType(const char* path, unsigned int type) {
    FileStatus st;
    if (_stat(path, &st) != 0) return false;
    return (st.st_mode & kModeTypeMask) == type;
}

bool fileExists(const char* path) { return hasType(path, kModeRegular); }

bool dirExists(const char* path) { return hasType(path, kModeDirectory); }

bool isNumeric(const char* text) {
    if (*text == '-') {
        ++text;
        if (*text == '\0') return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

bool isAlphaWorld(const char* path) {
    size_t len = strlen(path);
    char* buffer = new char[len + 20];
    memcpy(buffer, path, len);
    // Copies ten characters plus the terminating zero, which the 20 spare bytes hold.
    memcpy(buffer + len, "/level.dat", 11);
    bool result = fileExists(buffer);
    delete[] buffer;
    return result;
}
