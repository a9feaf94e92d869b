// Whether the places a picture is to be written to can take it, checked
// before any work is spent on the map: the lines that say why not name the
// path and the system's reason.
#ifndef VORLITH_BASE_OUTPUT_TARGET_H
#define VORLITH_BASE_OUTPUT_TARGET_H

#include <string>
#include <vector>

// REQUIRES: path is a terminated string.
// Returns nothing when tiles can be written into the directory path (it is
// a writable directory, or can be created as one), else the lines that say
// why not: "Error: 'PATH' does not exist." when its parent directory is
// missing, otherwise "Error: Cannot write tiles to 'PATH'.", each followed
// by "PATH: " and the system's reason. Creates nothing.
std::vector<std::string> tileDirectoryProblem(const char* path);

// REQUIRES: name is a terminated string.
// Returns nothing when a picture can be written to name, else the lines that
// say why not: "Error opening 'NAME' for writing." and "NAME: " with the
// system's reason (name is a directory, or its directory is missing or
// cannot be written). A name that is a device or a FIFO is written as it is
// and not judged here. Creates nothing.
std::vector<std::string> outputFileProblem(const char* name);

#endif
