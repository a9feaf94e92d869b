// The terrain of a pass: one block id per block, the light map and the
// height map, laid out column by column in the order of Terrain::column.
// The app owns the one of a pass; the loaders fill it, the preprocessing and
// the scene loop read it.
#ifndef VORLITH_WORLD_TERRAIN_H
#define VORLITH_WORLD_TERRAIN_H

#include <cstdint>
#include <vector>

#include "base/orientation.h"

// The modes that decide whether a terrain has a light map and what it holds.
struct LightOptions {
    bool nightmode = false;         // lit by block light only
    bool underground = false;       // explored caves only (torch light)
    bool skylight = false;          // sky-light shadows
    bool blendUnderground = false;  // caves blended over the map
};

// How a pass's terrain lays out its columns and levels.
struct TerrainShape {
    Orientation orientation = East;  // how the area's columns lie in the buffers
    uint32_t mapsizeX = 0;           // extent along the first buffer axis, in blocks
    uint32_t mapsizeZ = 0;           // extent along the second buffer axis, in blocks
    uint32_t minLevel = 0;           // world level of a column's first entry
    uint32_t levels = 128;           // levels of the drawn range
    // Levels stored per column, from minLevel: the drawn range, or for worlds
    // stored in sections as many as the pass's blocks reach (growTerrain).
    uint32_t storedLevels = 128;
    // The most levels the terrain may grow to: what the run's memory plan
    // leaves room for.
    uint32_t growthLimit = UINT32_MAX;

    // Sets extX and extZ to the area's extent in blocks along world X and Z.
    void areaExtent(int64_t& extX, int64_t& extZ) const {
        const bool firstIsX = bufferFirstAxisIsWorldX(orientation);
        extX = firstIsX ? mapsizeX : mapsizeZ;
        extZ = firstIsX ? mapsizeZ : mapsizeX;
    }
    // x and z count block columns from the area's corner of lowest world X
    // and Z. Returns the buffer column of area column (x, z), or -1 when it
    // lies outside the buffers. Inline: the decoder asks for every column it
    // copies.
    int64_t column(int64_t x, int64_t z) const { return bufferColumn(orientation, x, z, mapsizeX, mapsizeZ); }
};

// The buffers of a pass, with their shape. Freed when it goes.
struct Terrain : TerrainShape {
    uint8_t* cells = nullptr;       // one cell per block, storedLevels per column
    uint8_t* light = nullptr;       // two 4-bit light values per byte; null unless a mode needs light
    uint32_t* heightMap = nullptr;  // per column: the visible range, packed by packVisibleRange
    uint64_t lightSize = 0;         // bytes allocated for light, 0 without one
    uint8_t lightFill = 0;          // the byte the light map starts from in the mode
    // The light map's rows of chunks that are not dense are set to
    // lightFill chunk by chunk as the load copies chunks (theirs and their
    // neighbours' columns: what the scene reads), the dense ones at once:
    // at night and in sky light, without caves, when the rows are known.
    bool lightByChunk = false;
    // Levels the load's chunks needed beyond growthLimit; 0 when none did.
    // The terrain then did not grow: it holds them cut off at its top.
    uint32_t levelsWanted = 0;
    // Per row of chunks along the first axis (16 columns of it): whether
    // its cells take large pages (its chunks nearly all there); the other
    // rows take small pages, and those of missing chunks stay untouched.
    // Empty (or not of the shape's rows): every row takes large pages. Set
    // before the buffers are allocated.
    std::vector<bool> denseRows;

    Terrain() = default;
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;
};

// Levels a terrain stores above a column's highest block: the scene reads
// the light and the opacity of the two levels above it.
constexpr uint32_t kLevelsAboveTop = 2;

// Returns the levels a terrain of a world stored in sections stores at
// first when the blocks of the chunks read to learn its levels reach reach
// levels above the terrain's lowest: those and kLevelsAboveTop more, in
// whole sections, and at least 128; one section more in a world whose
// levels start below 0 (1.18 on), where such a sample's highest section
// is often one below the world's (the terrain runs from −64 to mountains
// past 200), and a terrain that grows decodes its chunks again.
uint32_t firstStoredLevels(int64_t reach, int32_t worldLowest);

// The visible range of a column as the height map holds it: one past the
// highest visible level in the high half, the lowest in the low half. A
// column with nothing to draw has kNothingVisible as its lowest level and
// 1 as its top.
constexpr uint32_t kNothingVisible = 0xFFFF;
inline uint32_t packVisibleRange(uint32_t top, uint32_t lowest) { return top << 16 | lowest; }
inline uint32_t visibleTop(uint32_t range) { return range >> 16; }
inline uint32_t visibleLowest(uint32_t range) { return range & 0xFFFF; }

// Returns the bytes the terrain buffers (cells, light map, biome map with
// biomes, and height map) need for an area of chunksX x chunksZ chunks plus
// a border of one chunk, with every one of levels drawn levels stored.
uint64_t calcTerrainSize(int chunksX, int chunksZ, uint32_t levels, const LightOptions& light, bool biomes);
// Allocates zeroed buffers of shape into terrain, after freeing those it
// held, and sets the light map (when the mode needs one) to the value the
// mode starts from, or leaves that to the load (lightByChunk). Prints the
// sizes.
// Throws std::bad_alloc when the memory cannot be had.
void allocateTerrain(Terrain& terrain, const TerrainShape& shape, const LightOptions& light);
// Worlds stored in sections hold their blocks in fewer levels than the drawn
// range, mostly: their terrain stores at first the levels an earlier pass
// needed, and grows when a chunk needs more.
// REQUIRES: levels > terrain.storedLevels, levels <= terrain.levels; the
// buffers allocated.
// Makes every column hold levels levels, the ones it held where they were
// and the new ones empty (air, and the light the mode starts from); sets
// terrain.storedLevels and prints the new sizes.
// Throws std::bad_alloc when the memory cannot be had.
void growTerrain(Terrain& terrain, uint32_t levels);
// Sets every byte of the light map to zero, when it exists.
void clearLightmap(Terrain& terrain);
// Frees the buffers; the pointers become null.
void releaseTerrain(Terrain& terrain);

#endif
