/*
 * Defines the two biome tables and looks rows up by id, or ids by name, with binary searches that
 * rely on the generated rows being sorted by that key.
 */
#include "colors/biome_table.h"

#include <algorithm>

const BiomeRow kBiomes1_12[] = {
#include "colors/generated/biomes_1_12.inc"
};
const size_t kBiomes1_12Count = sizeof kBiomes1_12 / sizeof kBiomes1_12[0];

const BiomeRow kBiomes[] = {
#include "colors/generated/biomes_unified.inc"
};
const size_t kBiomesCount = sizeof kBiomes / sizeof kBiomes[0];

namespace {

struct BiomeName {
    std::string_view name;
    int id;
};

// Sorted by name in byte order.
constexpr BiomeName kBiomeNames[] = {
#include "colors/generated/biome_names.inc"
};

constexpr std::string_view kGameNamespace = "minecraft:";

const BiomeRow* findIn(const BiomeRow* begin, const BiomeRow* end, int id) {
    // lower_bound stops at the first id not below the wanted one, so equality is checked: in the
    // 1.12 table, 50 lands on 127 and gives null.
    const BiomeRow* row =
        std::lower_bound(begin, end, id, [](const BiomeRow& r, int wanted) { return r.id < wanted; });
    return row != end && row->id == id ? row : nullptr;
}

}  // namespace

const BiomeRow* findBiome1_12(int id) { return findIn(kBiomes1_12, kBiomes1_12 + kBiomes1_12Count, id); }

const BiomeRow* findBiome(int id) { return findIn(kBiomes, kBiomes + kBiomesCount, id); }

int biomeIdOfName(std::string_view name) {
    // substr clips at the end of a shorter name, so this comparison needs no length check; other
    // namespaces stay part of the name searched for.
    if (name.substr(0, kGameNamespace.size()) == kGameNamespace) name.remove_prefix(kGameNamespace.size());
    const auto* end = std::end(kBiomeNames);
    const auto* found =
        std::lower_bound(std::begin(kBiomeNames), end, name,
                         [](const BiomeName& n, std::string_view wanted) { return n.name < wanted; });
    return found != end && found->name == name ? found->id : -1;
}
