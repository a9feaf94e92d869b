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

// REQUIRES: name is a terminated string; so is folderToBe unless null.
// Returns nothing when a picture can be written to name, else the lines that
// say why not: "Error opening 'NAME' for writing." and "NAME: " with the
// system's reason (name is a directory, or its directory is missing or
// cannot be written). A name that is a device or a FIFO is written as it is
// and not judged here. folderToBe: a folder the run creates before it opens
// the picture (the web map's), or null; a picture directly in it, while it
// does not exist yet, is left to the folder's own checks. Creates nothing.
std::vector<std::string> outputFileProblem(const char* name, const char* folderToBe = nullptr);

// Whether the file at path file lies directly in folder: its directory is
// folder (the same directory when both exist, else the same path once made
// absolute, "." and ".." folded).
bool liesDirectlyIn(const std::string& file, const std::string& folder);

#endif
