// Creating directories and writing whole files for the web map, with the
// failure put into words that name the path and the reason. Each directory
// and file is created under the cleanup lock (base/cleanup.h), so that
// nothing appears in a staging directory while an interrupt removes it.
#ifndef VORLITH_OUTPUT_OUTPUT_FILES_H
#define VORLITH_OUTPUT_OUTPUT_FILES_H

#include <cstddef>
#include <string>

// Creates directory path and every missing directory above it; existing
// directories are fine. On failure sets message to "Error creating
// directory 'DIR': REASON.\n" (DIR the one that failed) and returns false.
bool makeDirectories(const std::string& path, std::string& message);

// Writes size bytes to the file at path, replacing it. On failure sets
// message to "Error opening 'PATH' for writing: REASON.\n" or "Error
// writing to 'PATH': REASON.\n" and returns false.
bool writeWholeFile(const std::string& path, const void* data, size_t size, std::string& message);

#endif
