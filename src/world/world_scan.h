// What a world directory holds: whether it is a world at all, and the
// scan of a whole world for its chunk files or region files, which finds
// the world's extent.
#ifndef VORLITH_WORLD_WORLD_SCAN_H
#define VORLITH_WORLD_WORLD_SCAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/orientation.h"
#include "world/level_range.h"
#include "world/world_format.h"

// How the dimension stores its chunks, as the driver settled it: what the
// scan and the loader look for.
struct ScanOptions {
    bool regionFormat = false;                      // the dimension has a region directory
    WorldFormat format = WorldFormat::kChunkFiles;  // the format of its chunks
    LevelRange world;                               // the levels its chunks hold
    // Its chunks name their blocks (1.13 on): those the game has not
    // finished generating are left out of the whole-world scan's extent.
    bool blockStates = false;
};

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

// REQUIRES: path is a terminated string for which isAlphaWorld failed.
// Returns the line that tells why path is no world, naming it: it does not
// exist, is not a directory, is a folder inside a world (then the line
// names the world folder to give instead, and the option of a dimension),
// or has no level.dat.
std::string whyNoWorld(const char* path);

// What a file name in a region folder is.
enum class RegionFileKind {
    kMcRegion,  // "r.*.mcr" or "r.*.data": read as McRegion
    kAnvil,     // "r.*.mca": Minecraft 1.2 and later
    kOther,     // anything else; passed over
};
// REQUIRES: name is a terminated file name without its folder.
RegionFileKind regionFileKind(const char* name);

// The region files of one world's (or dimension's) region folder.
struct RegionFolder {
    int mcRegion = 0;
    int anvil = 0;
};
// Reads the region coordinates of a name "r.RX.RZ...": RX from the third
// character, RZ after the next '.' (or from the fourth character when the
// third is '.'). Returns false for a name with no RZ part.
bool parseRegionName(const char* name, int64_t& rx, int64_t& rz);

// REQUIRES: world is a terminated path.
// Returns the counts of the files of world/region (zero when it cannot be listed).
RegionFolder countRegionFiles(const char* world);
// Prints the note that the mcRegion McRegion files left beside an Anvil
// world's files are not drawn.
void printLeftBehindNote(int mcRegion);

// REQUIRES: world is a terminated path.
// Returns whether the world, stored as options say, has a chunk in area
// where the loader looks for it: a chunk file of the area, or a region
// table entry of the area.
bool worldHasChunkIn(const char* world, const ScanOptions& options, const ChunkArea& area);

// Scans the whole world at path: the chunk files of its directory tree, or
// with options.regionFormat the region files of path/region and the chunks
// their tables list (the files of the format options.format names; the
// McRegion files beside an Anvil world's are counted for a note). Sets
// bounds to the extent of what it found and prints the scan's messages;
// when it found no chunk, bounds is empty (To <= From) and no bounds line
// is printed.
// Returns false when a world of chunk files has no directory to scan (the
// lists are then those of the last scan, and bounds is left as it was),
// true otherwise.
bool scanWorldDirectory(const char* path, const ScanOptions& options, ChunkArea& bounds);

// Returns the files the last scan found, in the order it found them.
const std::vector<WorldFile>& scannedFiles();
// Returns the chunks the region tables of the last region scan list, less
// those of a block-state world found unfinished. Only the chunks that can
// bound the extent are looked at for that, so an unfinished chunk inside
// it may stay: the list's least and greatest x, z, x + z and x - z are
// those of the finished chunks.
const std::vector<ChunkPos>& scannedChunks();

#endif
