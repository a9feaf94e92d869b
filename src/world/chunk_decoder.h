// Decoding one chunk: finding the arrays of a parsed chunk document and
// copying the chunk into the terrain buffers of the current pass, with the
// ids whose look depends on their data value rewritten, markers painted,
// the nether ceiling removed and the light values the mode shades with.
#ifndef VORLITH_WORLD_CHUNK_DECODER_H
#define VORLITH_WORLD_CHUNK_DECODER_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/orientation.h"
#include "world/anvil_chunk.h"
#include "world/marker.h"
#include "world/terrain.h"
#include "world/torch_light.h"
#include "world/world_scan.h"

// What copying a pass's chunks takes from the run's options.
struct LoadOptions {
    ScanOptions scan;             // how the dimension stores its chunks
    LightOptions light;           // what the light map holds
    bool nether = false;          // the nether's ceiling is removed (-hell, -serverhell)
    bool biomes = false;          // chunks hand their biome ids to the biome map (-biomes)
    std::vector<Marker> markers;  // columns painted with a colour
};

// One load of a pass's terrain: where its chunks go, which it copies, and
// with which options.
struct ChunkLoad {
    Terrain& terrain;  // the pass's terrain, allocated for area
    ChunkArea area;    // the (widened) area loaded; only its chunks are copied
    // The whole map's area: only its chunks count as unread, and torches
    // light only its columns.
    ChunkArea map;
    const LoadOptions& options;
};

// What one decode task hands back. Tasks run on worker threads; the thread
// that runs the load prints their messages, counts their chunks and collects
// their torches in load order, so the output is that of a load one chunk
// after the other.
struct LoadOutput {
    std::string log;             // the task's messages, each with its line end
    std::vector<Torch> torches;  // cave mode: torches met while copying
    int loaded = 0;              // chunks copied into the buffers
    bool unreadable = false;     // the chunk is there but its data cannot be used
    bool placed = false;         // the chunk's position was read: x, z
    int32_t x = 0, z = 0;
    UnknownBlocks unknown;  // blocks without a colour, not drawn (Anvil chunks)
    // The chunk was copied with blocks above the stored levels, which it
    // needs reach levels for (counted from the lowest drawn one).
    bool clipped = false;
    uint32_t reach = 0;
    uint64_t key = 0;  // the decode's place in load order, when it copied its chunk
};

// Starts load: no chunk of its area has been copied yet.
// Two sources can carry the same chunk (the .mcr and .data file of one
// region, a chunk stored with another chunk's position); a one-by-one load
// leaves the one decoded last, so a decode copies its chunk only when it
// comes later in load order than the one already there. Also sets up what
// copying a chunk's columns takes from the load (the level range, the light
// shading tables), once for the whole load.
// REQUIRES: load.terrain is allocated, and nothing of load changes until the
// load ends but what growTerrain changes (see refreshColumnCopy).
void resetChunkOwners(const ChunkLoad& load);
// Ends a load: frees what resetChunkOwners set up.
void releaseChunkOwners();
// Sets up the copy again after the stored levels of load.terrain changed
// (growTerrain), keeping which chunks the load has copied.
void refreshColumnCopy(const ChunkLoad& load);
// REQUIRES: resetChunkOwners was called for the load.
// Returns the place in load order of the decode that copied chunk (x, z), 0
// for none.
uint64_t chunkOwnerKey(int64_t x, int64_t z);
// REQUIRES: resetChunkOwners was called for the load.
// Returns whether the load has copied chunk (x, z) into the buffers.
bool chunkCopied(int64_t x, int64_t z);

// Decodes the gzip chunk file at path and copies its chunk into the terrain
// of load; messages and torches go to out. key is the decode's place in
// load order (from 1). Touches nothing shared but the chunk's own columns,
// so decodes of different chunks run side by side.
// REQUIRES: resetChunkOwners was called for load.
// Returns whether the chunk was decoded (it lies in the area and has the
// arrays the mode needs). A file that exists but does not parse, or lacks an
// array the mode needs, sets out.unreadable; a missing file does not.
bool loadChunkFile(const ChunkLoad& load, const char* path, uint64_t key, LoadOutput& out);
// The same for length bytes of decompressed NBT, parsed in place (the
// chunk's arrays are read where they lie in bytes).
// REQUIRES: as for loadChunkFile; bytes holds length bytes.
// Returns whether the chunk was decoded.
bool loadChunkRecord(const ChunkLoad& load, unsigned char* bytes, unsigned int length, uint64_t key,
                     LoadOutput& out);

#endif
