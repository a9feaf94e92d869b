// Loading the terrain of the current pass: every chunk of the current area
// (g_Pass), or every file the last scan found, decoded into freshly
// allocated terrain buffers through the parallel load queue.
#ifndef VORLITH_WORLD_AREA_LOADER_H
#define VORLITH_WORLD_AREA_LOADER_H

#include <cstdint>
#include <string>

// Loads the current (widened) area from the world at path: the chunk files
// of the area, or with g_Pass.regionFormat every record of the region files
// that cover it. Sets loaded to the number of chunks copied.
// REQUIRES: g_Pass holds the area, its buffer extents and levels.
// Returns false (loading nothing) when path is null or empty, else true.
bool loadTerrain(const char* path, int& loaded);
// Loads every file the last scan (scanWorldDirectory) found.
// REQUIRES: as for loadTerrain, with the area of the scan.
// Returns false (loading nothing) when the scan found no file, else true.
bool loadEntireTerrain();

// The chunks of the map that the loads since the last forgetUnreadChunks
// found but could not read (a damaged chunk file, a region record that is
// cut short or does not decode), each counted once.
struct UnreadChunks {
    int chunks = 0;
    std::string firstFile;  // the file of the first one, in load order
};
// Starts a new count.
void forgetUnreadChunks();
// Returns the count since forgetUnreadChunks; only chunks of the map's
// whole area (g_Pass.totalFromChunkX .. totalToChunkZ) count, and not those
// that another file of the load supplied.
const UnreadChunks& unreadChunks();

// The blocks without a colour that the loads since forgetUnreadChunks left
// out of the map, each chunk of the map's whole area counted once.
struct UnknownBlockTally {
    uint64_t blocks = 0;
    uint64_t kinds = 0;           // distinct ids
    uint16_t firstId = 0;         // the first one in load order
    int64_t x = 0, y = 0, z = 0;  // and its world position
};
// Returns the tally since forgetUnreadChunks.
UnknownBlockTally unknownBlocks();

#endif
