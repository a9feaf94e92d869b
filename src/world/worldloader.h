// Terrain buffers, chunk decoding, world scanning, region files and area
// loading; also the biome map loader and the whole-world crop.
#ifndef VORLITH_WORLDLOADER_H
#define VORLITH_WORLDLOADER_H

#include <cstdint>

// A chunk file (x, z: chunk) or a region file (x, z: its first chunk) found by the scan.
struct WorldFile {
    int32_t x;
    int32_t z;
    char* path;
};

// A chunk that a region header lists as present.
struct ChunkPos {
    int32_t x;
    int32_t z;
};

// Bytes the terrain buffers need for an area of chunksX x chunksZ chunks (border included).
uint64_t calcTerrainSize(int chunksX, int chunksZ);
// Sets every byte of the light buffer to zero, when it exists.
void clearLightmap();

// Scans a whole world, sets the four current-area bounds to its extent.
bool scanWorldDirectory(const char* path);
// Loads the current (widened) area from the world at path.
bool loadTerrain(const char* path, int& loaded);
// While on, loadTerrain remembers which chunk each region record holds and
// later loads skip the records of chunks outside their area (for renders in
// several passes); turning it off forgets everything.
void rememberRecordPlaces(bool on);
// Loads every file the scan found.
bool loadEntireTerrain();
// Frees the terrain, light map and height map of the last load.
void releaseTerrain();
// Fills g_BiomeMap for the current area from the biome cache files in dir.
void loadBiomeMap(const char* dir);
// Empty bands of a whole-world picture, from the chunks the scan found.
void calcBitmapOverdraw(int& left, int& right, int& top, int& bottom);

#endif
