/*
 * Formats into a stack buffer first and goes to the heap only for long messages.
 */
#include "base/format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

void say(std::string& log, const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    if (n < 0) return;
    // n leaves out the final null: 255 characters fit, 256 do not.
    if (size_t(n) < sizeof(small)) {
        log.append(small, size_t(n));
        return;
    }
    std::vector<char> big(size_t(n) + 1);
    // The first vsnprintf used up args, so it must be started again.
    va_start(args, format);
    vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    log.append(big.data(), size_t(n));
}

bool endsWith(const char* text, const char* suffix) {
    const size_t n = strlen(text), m = strlen(suffix);
    return n >= m && strcmp(text + n - m, suffix) == 0;
}
