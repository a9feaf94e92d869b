// The terrain buffers of the current pass: one block id per block, the
// light map and the height map, laid out column by column in the order of
// columnIndex (world/area.h). The loaders fill them, the preprocessing and
// the scene loop read them.
#ifndef VORLITH_WORLD_TERRAIN_H
#define VORLITH_WORLD_TERRAIN_H

#include <cstdint>

extern uint8_t* g_Terrain;     // one cell per block, g_Pass.storedLevels per column
extern uint8_t* g_Light;       // two 4-bit light values per byte; null unless a mode needs light
extern uint32_t* g_HeightMap;  // per column: the visible range, packed by packVisibleRange
extern uint64_t g_LightSize;   // bytes allocated for g_Light, 0 without one

// The visible range of a column as the height map holds it: one past the
// highest visible level in the high half, the lowest in the low half. A
// column with nothing to draw has kNothingVisible as its lowest level and
// 1 as its top.
constexpr uint32_t kNothingVisible = 0xFFFF;
inline uint32_t packVisibleRange(uint32_t top, uint32_t lowest) { return top << 16 | lowest; }
inline uint32_t visibleTop(uint32_t range) { return range >> 16; }
inline uint32_t visibleLowest(uint32_t range) { return range & 0xFFFF; }

// Returns the bytes the terrain buffers (cells, light map, biome map and
// height map) need for an area of chunksX x chunksZ chunks plus a border of
// one chunk, in the current settings, with every drawn level stored.
uint64_t calcTerrainSize(int chunksX, int chunksZ);
// Allocates zeroed buffers for the current pass's area (g_Pass), after
// freeing those of the last one, and sets the light map to the value the
// mode starts from. Prints the sizes.
// Throws std::bad_alloc when the memory cannot be had.
void allocateTerrain();
// Worlds stored in sections hold their blocks in fewer levels than the drawn
// range, mostly: their terrain stores at first the levels an earlier pass
// needed (g_Pass.storedGuess), and grows when a chunk needs more.
// REQUIRES: levels > g_Pass.storedLevels, levels <= g_Pass.levels; the
// buffers of the current pass allocated.
// Makes every column hold levels levels, the ones it held where they were
// and the new ones empty (air, and the light the mode starts from); sets
// g_Pass.storedLevels and prints the new sizes.
// Throws std::bad_alloc when the memory cannot be had.
void growTerrain(uint32_t levels);
// Sets every byte of the light map to zero, when it exists.
void clearLightmap();
// Frees the terrain, light map and height map of the last load; the
// pointers become null.
void releaseTerrain();

#endif
