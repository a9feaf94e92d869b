// Loading the terrain of a pass: every chunk of its area, or every file the
// last scan found, decoded into freshly allocated terrain buffers through
// the parallel load queue.
#ifndef VORLITH_WORLD_AREA_LOADER_H
#define VORLITH_WORLD_AREA_LOADER_H

#include <cstdint>
#include <string>

#include "world/chunk_decoder.h"
#include "world/terrain.h"

// Allocates load.terrain in shape and loads the (widened) area of load from
// the world at path into it: the chunk files of the area, or with
// load.options.scan.regionFormat every record of the region files that
// cover it. The terrain grows past shape.storedLevels when chunks need more
// levels (growTerrain), up to shape.growthLimit; chunks that need more than
// that set terrain.levelsWanted instead. Sets loaded to the number of chunks copied.
// REQUIRES: shape is the layout of load.area's columns and levels.
// Returns false (loading nothing) when path is null or empty, else true.
bool loadTerrain(const char* path, const TerrainShape& shape, const ChunkLoad& load, int& loaded);
// Loads every file the last scan (scanWorldDirectory) found.
// REQUIRES: as for loadTerrain, with the area of the scan.
// Returns false (loading nothing) when the scan found no file, else true.
bool loadEntireTerrain(const TerrainShape& shape, const ChunkLoad& load);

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
// whole area (ChunkLoad::map) count, and not those that another file of the
// load supplied.
const UnreadChunks& unreadChunks();

// The blocks without a colour that the loads since forgetUnreadChunks left
// out of the map, each chunk of the map's whole area counted once.
struct UnknownBlockTally {
    uint64_t blocks = 0;
    uint64_t kinds = 0;  // distinct ids and names
    // The first one in load order: "id 4017" of a numeric chunk, or the
    // name of a block-state chunk's block ("mod:machine").
    std::string first;
    int64_t x = 0, y = 0, z = 0;  // and its world position
};
// Returns the tally since forgetUnreadChunks.
UnknownBlockTally unknownBlocks();

#endif
