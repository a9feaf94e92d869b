// Global settings of a run and the shared world state.
// The command line writes the settings once, the driver derives the bounds
// and buffer extents from them, everything else reads them.
#ifndef VORLITH_GLOBALS_H
#define VORLITH_GLOBALS_H

#include <cstdint>

// Orientation: which world direction points to the picture's top-left corner.
enum Orientation { North = 0, East = 1, South = 2, West = 3 };

// Marks one block column with a colour-table index.
struct Marker {
    int32_t chunkX;
    int32_t chunkZ;
    int32_t offsetX;
    int32_t offsetZ;
    uint8_t color;
};

constexpr int32_t kNoBound = 2147483647;
constexpr int kMaxMarkers = 200;

// Area bounds in chunks; "To" bounds are exclusive.
extern int32_t g_FromChunkX, g_FromChunkZ, g_ToChunkX, g_ToChunkZ;
extern int32_t g_TotalFromChunkX, g_TotalFromChunkZ, g_TotalToChunkX, g_TotalToChunkZ;

// Vertical range and buffer extents.
extern uint32_t g_MapsizeY;  // after the driver's checks: number of levels per column
extern uint32_t g_MapminY;   // lowest world level drawn
extern uint32_t g_MapsizeX;  // terrain buffer extent along the first axis, in blocks
extern uint32_t g_MapsizeZ;  // terrain buffer extent along the second axis, in blocks
extern int32_t g_OffsetY;    // pixels between two levels: 2, or 3 with -3

extern int32_t g_Orientation;

// Rendering switches (0 or 1 unless noted).
extern uint8_t g_RegionFormat;
extern uint8_t g_Nightmode;
extern uint8_t g_Underground;
extern uint8_t g_BlendUnderground;
extern uint8_t g_Skylight;
extern int32_t g_Noise;
extern uint8_t g_BlendAll;
extern uint8_t g_Hell;
extern uint8_t g_ServerHell;
extern uint8_t g_UseBiomes;

extern Marker g_Markers[kMaxMarkers];
extern int32_t g_MarkerCount;

extern char* g_TilePath;  // -split directory, null for a single file

// Terrain buffers of the current pass (layout in worldloader).
extern uint8_t* g_Terrain;
extern uint8_t* g_Light;
extern uint16_t* g_HeightMap;

// Biome data.
extern uint16_t* g_BiomeMap;
extern uint64_t g_BiomeMapSize;
extern uint8_t* g_Grasscolor;
extern uint8_t* g_Leafcolor;
extern uint8_t* g_TallGrasscolor;
extern int g_GrasscolorDepth;
extern int g_FoliageDepth;

#endif
