// The biomes of Minecraft 1.12 (ids 0-39, 127 and the mutated ids of
// 129-167) with the temperature and rainfall that place them on the biome
// colour maps. The rows are generated (scripts/gen-biome-table.mjs).
#ifndef VORLITH_COLORS_BIOME_TABLE_H
#define VORLITH_COLORS_BIOME_TABLE_H

#include <cstddef>
#include <cstdint>

struct BiomeRow {
    uint8_t id;
    const char* name;  // the biome's name in minecraft-data, e.g. "plains"
    float temperature;
    float rainfall;
};

// Every biome of 1.12, in id order.
extern const BiomeRow kBiomes1_12[];
extern const size_t kBiomes1_12Count;

// Returns the row of the 1.12 biome id, or null when 1.12 has no biome of
// that id (255, the "not computed" mark of a chunk, has none).
const BiomeRow* findBiome1_12(int id);

#endif
