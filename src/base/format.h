// Text helpers: messages gathered in a string, for work done on worker
// threads whose output is printed later in a fixed order; name suffixes.
#ifndef VORLITH_BASE_FORMAT_H
#define VORLITH_BASE_FORMAT_H

#include <string>

// Appends one message, formatted as printf does, to log.
// REQUIRES: format and the arguments match as for printf.
void say(std::string& log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Returns whether text ends with suffix (file names by their extension).
bool endsWith(const char* text, const char* suffix);

#endif
