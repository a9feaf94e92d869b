/*
 * Defines the shared biome globals, which start out null or zero.
 */
#include "colors/biome_state.h"

uint16_t* g_BiomeMap = nullptr;
uint64_t g_BiomeMapSize = 0;
uint8_t* g_Grasscolor = nullptr;
uint8_t* g_Leafcolor = nullptr;
uint8_t* g_TallGrasscolor = nullptr;
int g_GrasscolorDepth = 0;
int g_FoliageDepth = 0;
