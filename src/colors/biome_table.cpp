#include "colors/biome_table.h"

const BiomeRow kBiomes1_12[] = {
#include "colors/generated/biomes_1_12.inc"
};
const size_t kBiomes1_12Count = sizeof kBiomes1_12 / sizeof kBiomes1_12[0];

const BiomeRow* findBiome1_12(int id) {
    for (const BiomeRow& row : kBiomes1_12)
        if (row.id == id) return &row;
    return nullptr;
}
