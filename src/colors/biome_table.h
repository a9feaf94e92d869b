// The biome tables with the temperature and rainfall that place a biome on
// the biome colour maps. The rows are generated (scripts/gen-biome-table.mjs).
//
// Two id spaces: the biomes of Minecraft 1.12 (ids 0-39, 127 and the mutated
// ids of 129-167), and one for every world from 1.13 on. The latter keeps
// the numeric ids of 1.17 (0-175, the 1.12 ids among them with the same
// numbers) and gives the biomes known only by name (1.18 on) ids from 176
// up; a name that 1.18 gave an older biome takes that biome's id. 255 is
// no biome in both.
#ifndef VORLITH_COLORS_BIOME_TABLE_H
#define VORLITH_COLORS_BIOME_TABLE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

struct BiomeRow {
    uint8_t id;
    const char* name;  // the biome's name in minecraft-data, e.g. "plains"
    float temperature;
    float rainfall;
    uint32_t water = 0;  // 0xRRGGBB from 1.13 on; 0 in the 1.12 rows, whose game had none
};

// Every biome of 1.12, in id order.
extern const BiomeRow kBiomes1_12[];
extern const size_t kBiomes1_12Count;

// Returns the row of the 1.12 biome id, or null when 1.12 has no biome of
// that id (255, the "not computed" mark of a chunk, has none).
const BiomeRow* findBiome1_12(int id);

// Every biome from 1.13 on, in id order; the rows of biomes that 1.18
// renamed carry the new name.
extern const BiomeRow kBiomes[];
extern const size_t kBiomesCount;

// Returns the row of a biome id from 1.13 on, or null when no biome has it.
const BiomeRow* findBiome(int id);

// Returns the id of a biome by its name ("cherry_grove" or
// "minecraft:cherry_grove"; the names of 1.13 to 1.17 and of 1.18 on), or
// -1 for a name of no biome of the game (a data pack's "terralith:..."
// among them). Reads constant tables only: safe from any thread.
int biomeIdOfName(std::string_view name);

#endif
