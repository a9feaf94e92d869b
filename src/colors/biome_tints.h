// Per-biome tint tables: the colours of grass, tall grass and leaves, and
// the water multiplier, for every biome id of a world (the ids of 1.12, or
// the ids of 1.13 on: colors/biome_table.h), taken from the installed biome
// colour maps and the game's fixed biome colours.
#ifndef VORLITH_COLORS_BIOME_TINTS_H
#define VORLITH_COLORS_BIOME_TINTS_H

#include <cstdint>

#include "colors/biome_colors.h"

struct TintColor {
    uint8_t r, g, b;
};

// How a world's biomes colour it: which ids it stores and how its water
// takes the biome's colour.
enum class BiomeTintRule : uint8_t {
    // Worlds up to 1.12: the 1.12 ids; water white, swamps 0xE0FFAE.
    kUpTo1_12,
    // Worlds from 1.13 on: the ids of 1.13 on (biomeIdOfName for names);
    // water by the biome's water colour relative to the default 0x3F76E4,
    // so that water in most biomes keeps the colour of the table.
    kFrom1_13,
};

// Indexed by biome id. An id that is no biome of the rule (255, "not
// computed", among them) has known false and all colours 0: it gets no
// tint, and the blocks keep the colours of the table.
struct BiomeTints {
    bool known[256];
    TintColor grass[256];           // grass, from the grass map
    TintColor tallGrass[256];       // tall grass, from the tall-grass map
    TintColor foliage[256];         // oak, jungle, acacia and dark oak leaves
    TintColor spruceLeaves[256];    // fixed
    TintColor birchLeaves[256];     // fixed
    TintColor mangroveLeaves[256];  // fixed
    // The water multiplier, water[id] / waterBase per channel (see tintWater).
    TintColor water[256];
    TintColor waterBase;
};

// A water block of colour base in biome id: each channel times
// water[id] / waterBase, at most 255.
// REQUIRES: tints was filled and tints.known[id].
TintColor tintWater(const BiomeTints& tints, int id, TintColor base);

// The pixel of the colour maps for a temperature and rainfall, as the game
// places a biome (without its change with height): t = clamp(T, 0, 1),
// r = clamp(R, 0, 1) * t, x = floor((1 - t) * 255), y = floor((1 - r) * 255),
// taken at the two-place decimals T and R stand for.
struct MapPixel {
    int x, y;
};
MapPixel colorMapPixel(float temperature, float rainfall);

// Fills tints for every biome of the rule from the biome's map pixel, except
// where the game fixes the colour:
//   swamps (swamp, swamp hills): grass and foliage 0x6A7039; mangrove
//     swamps: grass 0x6A7039, foliage 0x8DB127;
//   dark forests (29, 157): grass ((c & 0xFEFEFE) + 0x28340A) >> 1 of the
//     map colour c, the mean of c and a dark green;
//   badlands (37-39, 165-167): grass 0x90814D, foliage 0x9E814D;
//   cherry grove: grass and foliage 0xB6DB61;
//   pale garden: grass 0x778272, foliage 0x878D76;
//   spruce leaves 0x619961, birch leaves 0x80A755 and mangrove leaves
//     0x92C648 everywhere.
// Water: kUpTo1_12 multiplies by 0xE0FFAE / 255 in swamps and leaves it
// alone elsewhere; kFrom1_13 by the biome's water colour / 0x3F76E4.
// The maps come shaded (each byte times its shade / 255); a fixed colour is
// shaded with the shade of the map it stands in for (grassShade for grass,
// tallGrassShade for tall grass, foliageShade for every leaf), so it keeps
// its place among the map colours. In roofed forests the dark green is
// shaded and then averaged with the shaded map colour. The water multiplier
// is not shaded.
// REQUIRES: maps holds the three maps (biomeColorMaps() after a load).
void fillBiomeTints(const BiomeColorMaps& maps, BiomeTintRule rule, BiomeTints& tints);

#endif
