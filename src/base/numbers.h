// Numbers of the program's own kind: colour channels clamped to a byte,
// chunk-file names in base 36, decimal fields, numeric command-line values.
#ifndef VORLITH_BASE_NUMBERS_H
#define VORLITH_BASE_NUMBERS_H

#include <cstdint>
#include <string>

// Returns v limited to 0 .. 255. Inline: the sprites clamp every channel
// they shade.
inline uint8_t clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// Returns v written in base 36 with lower-case digits and a leading '-' when
// negative (the names of chunk files and their directories).
std::string base36(int v);
// Reads a base-36 number (digits 0-9, a-z, A-Z; an optional leading '-') up
// to the first other character; an overlong one wraps around.
// REQUIRES: text is a terminated string.
// Returns the value, 0 when there are no digits.
int base10(const char* text);
// REQUIRES: text is a terminated string.
// Returns whether text is a decimal integer: an optional '-' and digits only
// (the empty string counts as one, a lone '-' does not).
bool isNumeric(const char* text);
// Reads a decimal number with an optional '+' or '-' up to the first
// non-digit (region file names, the colour file's fields). Digits past
// about 2^40 are read but no longer added: the value saturates far outside
// 32 bits instead of overflowing.
// REQUIRES: text is a terminated string.
// Returns the value, 0 when there are no digits.
int64_t readDecimal(const char* text);

#endif
