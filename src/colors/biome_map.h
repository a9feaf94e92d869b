// The biome map of a pass: the biome index of every terrain column, read
// from the biome cache files of a world.
#ifndef VORLITH_COLORS_BIOME_MAP_H
#define VORLITH_COLORS_BIOME_MAP_H

#include <cstdint>

#include "base/orientation.h"
#include "world/terrain.h"

// Fills g_BiomeMap (colors/biome_state.h) for the columns of area as shape
// lays them out, from the biome cache files dir/b.RX.RZ.biome (512 x 512
// big-endian 16-bit values per region, row by row along Z); columns without
// a readable file stay 0. Prints progress and a message for each missing or
// short file.
// REQUIRES: shape holds the buffer extents of area.
void loadBiomeMap(const char* dir, const TerrainShape& shape, const ChunkArea& area);

// The biome id of a column that has none (not computed, or no biome data).
constexpr uint16_t kNoBiome = 255;
// Makes g_BiomeMap hold at least one entry per column of shape, each set to
// value.
void clearBiomeMap(const TerrainShape& shape, uint16_t value);

#endif
