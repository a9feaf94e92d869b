/*
 * Gives the run's shared settings and buffers their storage and starting values. Buffer pointers
 * start out null, and the scene code tests the light and biome pointers for null before it uses
 * them.
 */
#include "globals.h"

// Starts at the largest 32-bit value rather than 0, because 0 is an ordinary chunk coordinate.
int32_t g_FromChunkX = kNoBound;
int32_t g_FromChunkZ = kNoBound;
int32_t g_ToChunkX = kNoBound;
int32_t g_ToChunkZ = kNoBound;
int32_t g_TotalFromChunkX = 0;
int32_t g_TotalFromChunkZ = 0;
int32_t g_TotalToChunkX = 0;
int32_t g_TotalToChunkZ = 0;

uint32_t g_MapsizeY = 128;
uint32_t g_MapminY = 0;
uint32_t g_MapsizeX = 0;
uint32_t g_MapsizeZ = 0;
int32_t g_OffsetY = 2;

int32_t g_Orientation = East;

uint8_t g_RegionFormat = 0;
uint8_t g_Nightmode = 0;
uint8_t g_Underground = 0;
uint8_t g_BlendUnderground = 0;
uint8_t g_Skylight = 0;
int32_t g_Noise = 0;
uint8_t g_BlendAll = 0;
uint8_t g_Hell = 0;
uint8_t g_ServerHell = 0;
uint8_t g_UseBiomes = 0;

Marker g_Markers[kMaxMarkers];
int32_t g_MarkerCount = 0;

char* g_TilePath = nullptr;

uint8_t* g_Terrain = nullptr;
uint8_t* g_Light = nullptr;
uint16_t* g_HeightMap = nullptr;

uint16_t* g_BiomeMap = nullptr;
uint64_t g_BiomeMapSize = 0;
uint8_t* g_Grasscolor = nullptr;
uint8_t* g_Leafcolor = nullptr;
uint8_t* g_TallGrasscolor = nullptr;
int g_GrasscolorDepth = 0;
int g_FoliageDepth = 0;
