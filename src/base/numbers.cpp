/*
 * Converts integers to and from text in plain loops over the characters, with no error reporting:
 * base10 and readDecimal stop quietly at the first character they cannot use, so a caller that
 * needs the whole text checked must do so itself.
 */
#include "base/numbers.h"

std::string base36(int v) {
    // Work in 64 bits so that the most negative int has a positive counterpart.
    long long n = v;
    std::string sign;
    if (n < 0) {
        sign = "-";
        n = -n;
    }
    std::string digits;
    // The body runs at least once, so zero gives "0". Digits come out lowest first and go in at
    // the front: -37 yields 1, then 1, hence "-11".
    do {
        int d = static_cast<int>(n % 36);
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
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            d = c - 'A' + 10;
        else
            break;
        value = value * 36u + static_cast<unsigned int>(d);
    }
    int result = static_cast<int>(value);
    // Negating while still unsigned lets "-zik0zk", the most negative int, read back without
    // signed overflow.
    return negative ? static_cast<int>(0u - value) : result;
}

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

int64_t readDecimal(const char* text) {
    bool negative = false;
    if (*text == '-' || *text == '+') {
        negative = *text == '-';
        ++text;
    }
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Testing before multiplying keeps v below about 1.1e13.
        if (v < (int64_t(1) << 40)) v = v * 10 + (*text - '0');
    }
    return negative ? -v : v;
}
