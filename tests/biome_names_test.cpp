// Biomes and tinted blocks by the names of Minecraft 1.13 to 1.21: the one
// id space of the biome table and the tint kinds of block names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "colors/biome_table.h"
#include "colors/tint_kind.h"

// Checks the lookups from names to biome ids, from ids to table rows and from block names to tint
// kinds. Expected values are written out here for known names, and the biome table is also walked
// row by row to see that both lookups agree on it. One leading "minecraft:" is dropped from a
// biome name and the rest must match in full, case included; anything else gives -1. The tests
// share no state and can run in any order.
TEST(BiomeNames, FindTheirIds) {
    const struct {
        const char* name;
        int id;
    } cases[] = {
        {"plains", 1},
        {"minecraft:plains", 1},
        {"ocean", 0},
        {"lush_caves", 175},
        // Renamed in 1.18: the new and the old name share the old id.
        {"windswept_hills", 3},
        {"minecraft:mountains", 3},
        {"snowy_plains", 12},
        {"snowy_tundra", 12},
        {"old_growth_pine_taiga", 32},
        {"giant_tree_taiga", 32},
        {"wooded_badlands", 38},
        {"old_growth_spruce_taiga", 160},
        {"windswept_savanna", 163},
        // Gone in 1.18, still in worlds of 1.13 to 1.17.
        {"desert_hills", 17},
        {"deep_warm_ocean", 47},
        // No biome of the game.
        {"terralith:volcanic_peaks", -1},
        {"minecraft:volcanic_peaks", -1},
        {"Plains", -1},
        {"plain", -1},
        {"plainsx", -1},
        {"minecraft:", -1},
        {"", -1},
        {"minecraft:minecraft:plains", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(biomeIdOfName(c.name), c.id) << c.name;
}

// These biomes have no numeric id of their own in the game's old scheme, so only the range is
// checked, not the exact value. 255 stays free as an id without a biome.
TEST(BiomeNames, OfLaterVersionsGetIdsFrom176Below255) {
    std::set<int> ids;
    for (const char* name : {"meadow", "grove", "snowy_slopes", "jagged_peaks", "frozen_peaks", "stony_peaks",
                             "deep_dark", "mangrove_swamp", "cherry_grove", "pale_garden"}) {
        SCOPED_TRACE(name);
        const int id = biomeIdOfName(name);
        EXPECT_GE(id, 176);
        EXPECT_LT(id, 255);
        EXPECT_EQ(biomeIdOfName(std::string("minecraft:") + name), id);
        // Fatal, as the next line reads through the pointer.
        ASSERT_NE(findBiome(id), nullptr);
        EXPECT_STREQ(findBiome(id)->name, name);
        ids.insert(id);
    }
    // Ten names must leave ten entries in the set; two biomes sharing an id would leave fewer.
    EXPECT_EQ(ids.size(), 10u);
}

TEST(BiomeTable, HoldsTheNumericIdsOf1_13To1_17) {
    const struct {
        int id;
        const char* name;
    } cases[] = {
        {44, "warm_ocean"},        {45, "lukewarm_ocean"},      {46, "cold_ocean"},
        {47, "deep_warm_ocean"},   {48, "deep_lukewarm_ocean"}, {49, "deep_cold_ocean"},
        {50, "deep_frozen_ocean"}, {168, "bamboo_jungle"},      {169, "bamboo_jungle_hills"},
        {170, "soul_sand_valley"}, {171, "crimson_forest"},     {172, "warped_forest"},
        {173, "basalt_deltas"},    {174, "dripstone_caves"},    {175, "lush_caves"},
        {3, "windswept_hills"},  // the row of a renamed biome carries its new name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const BiomeRow* row = findBiome(c.id);
        // A missing row ends the test here, before its name is read.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.name);
    }
    // The first four ids are gaps between rows. The table holds at least the 62 biomes of 1.12,
    // the 15 other ids listed above and the ten later ones, 87 in all, so the fifth id is 263 or
    // more and lies beyond a byte. Both it and 255 must give null.
    for (int id : {51, 126, 128, 135, 176 + int(kBiomesCount), 255}) EXPECT_EQ(findBiome(id), nullptr) << id;
}

TEST(BiomeTable, EveryRowIsFoundByItsNameAndEvery1_12BiomeKeepsItsId) {
    // Starts below 0 so that the row with id 0 passes. Strictly rising ids also rule out
    // duplicates.
    int previous = -1;
    for (const BiomeRow* row = kBiomes; row != kBiomes + kBiomesCount; ++row) {
        SCOPED_TRACE(row->name);
        EXPECT_GT(int(row->id), previous);
        EXPECT_LT(row->id, 255);
        previous = row->id;
        // Compares addresses: the lookup has to return this very row, not an equal one.
        EXPECT_EQ(findBiome(row->id), row);
        EXPECT_EQ(biomeIdOfName(row->name), row->id);
    }
    // The older table is a separate array; its names, looked up among the current ones, must still
    // lead to the same ids.
    for (const BiomeRow* row = kBiomes1_12; row != kBiomes1_12 + kBiomes1_12Count; ++row)
        EXPECT_EQ(biomeIdOfName(row->name), row->id) << row->name;
}

// Block states in brackets and a "minecraft:" prefix do not change the kind, while a foreign
// namespace gives kNone. The match is on the whole name: "pale_oak_leaves" ends in "oak_leaves"
// yet has no tint. "grass" is the plant later renamed "short_grass", not the grass block, hence
// kTallGrass.
TEST(TintKindOf, KnowsTheBlockNamesOf1_13To1_21) {
    const struct {
        const char* name;
        TintKind kind;
    } cases[] = {
        {"grass_block", TintKind::kGrass},
        {"minecraft:grass_block[snowy=false]", TintKind::kGrass},
        {"vine", TintKind::kGrass},
        {"lily_pad", TintKind::kGrass},
        {"short_grass", TintKind::kTallGrass},
        {"grass", TintKind::kTallGrass},
        {"tall_grass[half=upper]", TintKind::kTallGrass},
        {"fern", TintKind::kTallGrass},
        {"large_fern", TintKind::kTallGrass},
        {"pumpkin_stem", TintKind::kTallGrass},
        {"attached_melon_stem[facing=east]", TintKind::kTallGrass},
        {"oak_leaves", TintKind::kFoliage},
        {"jungle_leaves", TintKind::kFoliage},
        {"acacia_leaves", TintKind::kFoliage},
        {"minecraft:dark_oak_leaves[distance=7,persistent=true]", TintKind::kFoliage},
        {"spruce_leaves", TintKind::kSpruceLeaves},
        {"birch_leaves", TintKind::kBirchLeaves},
        {"minecraft:mangrove_leaves[waterlogged=true]", TintKind::kMangroveLeaves},
        {"water[level=0]", TintKind::kWater},
        {"bubble_column[drag=true]", TintKind::kWater},
        {"sugar_cane", TintKind::kNone},
        {"cherry_leaves", TintKind::kNone},
        {"azalea_leaves", TintKind::kNone},
        {"flowering_azalea_leaves", TintKind::kNone},
        {"pale_oak_leaves", TintKind::kNone},
        {"stone", TintKind::kNone},
        {"terralith:oak_leaves", TintKind::kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(tintKindOf(c.name), c.kind) << c.name;
}
