// The biome map of the current pass: the biome index of every terrain
// column, read from the biome cache files of a world.
#ifndef VORLITH_COLORS_BIOME_MAP_H
#define VORLITH_COLORS_BIOME_MAP_H

#include <cstdint>

// Fills g_BiomeMap (colors/biome_state.h) for the current area (g_Pass)
// from the biome cache files dir/b.RX.RZ.biome (512 x 512 big-endian 16-bit
// values per region, row by row along Z); columns without a readable file
// stay 0. Prints progress and a message for each missing or short file.
// REQUIRES: g_Pass holds the area and its buffer extents.
void loadBiomeMap(const char* dir);

// The biome id of a column that has none (not computed, or no biome data).
constexpr uint16_t kNoBiome = 255;
// Makes g_BiomeMap hold at least one entry per column of the current area
// (g_Pass), each set to value.
void clearBiomeMap(uint16_t value);

#endif
