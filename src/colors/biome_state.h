// Biome data of the run: the biome index of every column of the current
// area and the biome colour maps.
#ifndef VORLITH_COLORS_BIOME_STATE_H
#define VORLITH_COLORS_BIOME_STATE_H

#include <cstdint>

extern uint16_t* g_BiomeMap;     // one biome index per terrain column; only grows
extern uint64_t g_BiomeMapSize;  // entries allocated in g_BiomeMap
extern uint8_t* g_Grasscolor;    // grass colour map pixels, g_GrasscolorDepth bytes each
extern uint8_t* g_Leafcolor;     // foliage colour map pixels, g_FoliageDepth bytes each
extern uint8_t* g_TallGrasscolor;
extern int g_GrasscolorDepth;
extern int g_FoliageDepth;

#endif
