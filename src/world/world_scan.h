// What a world directory holds: whether it is a world at all, and the
// scan of a whole world for its chunk files or region files, which sets the
// current area to the world's extent.
#ifndef VORLITH_WORLD_WORLD_SCAN_H
#define VORLITH_WORLD_WORLD_SCAN_H

#include <cstdint>
#include <string>
#include <vector>

// A chunk file (x, z: chunk) or a region file (x, z: its first chunk) found by the scan.
struct WorldFile {
    int32_t x;
    int32_t z;
    std::string path;  // empty for a region file whose table could not be read
};

// A chunk that a region header lists as present.
struct ChunkPos {
    int32_t x;
    int32_t z;
};

// REQUIRES: path is a terminated string.
// Returns whether the directory at path holds a world (a level.dat file).
bool isAlphaWorld(const char* path);

// Scans the whole world at path: the chunk files of its directory tree, or
// with g_Pass.regionFormat the region files of path/region and the chunks
// their tables list. Sets the current area (g_Pass.fromChunkX .. toChunkZ)
// to the extent of what it found and prints the scan's messages.
// Returns false when a world of chunk files has no directory to scan (the
// lists are then those of the last scan), true otherwise.
bool scanWorldDirectory(const char* path);

// Returns the files the last scan found, in the order it found them.
const std::vector<WorldFile>& scannedFiles();
// Returns the chunks the region tables of the last region scan list.
const std::vector<ChunkPos>& scannedChunks();

#endif
