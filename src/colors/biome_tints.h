// Per-biome tint tables: the colours of grass, tall grass and leaves, and
// the water multiplier, for every biome id of Minecraft 1.12, taken from
// the installed biome colour maps and the game's fixed biome colours.
#ifndef VORLITH_COLORS_BIOME_TINTS_H
#define VORLITH_COLORS_BIOME_TINTS_H

#include <cstdint>

#include "colors/biome_colors.h"

struct TintColor {
    uint8_t r, g, b;
};

// Indexed by biome id. An id that is no 1.12 biome (255, "not computed",
// among them) has known false and all colours 0: it gets no tint, and the
// blocks keep the colours of the table.
struct BiomeTints {
    bool known[256];
    TintColor grass[256];         // grass, from the grass map
    TintColor tallGrass[256];     // tall grass, from the tall-grass map
    TintColor foliage[256];       // oak, jungle, acacia and dark oak leaves
    TintColor spruceLeaves[256];  // fixed
    TintColor birchLeaves[256];   // fixed
    TintColor water[256];         // multiplier: channel * m / 255; white for all but swamps
};

// The pixel of the colour maps for a temperature and rainfall, as the game
// places a biome (without its change with height): t = clamp(T, 0, 1),
// r = clamp(R, 0, 1) * t, x = floor((1 - t) * 255), y = floor((1 - r) * 255),
// taken at the two-place decimals T and R stand for.
struct MapPixel {
    int x, y;
};
MapPixel colorMapPixel(float temperature, float rainfall);

// Fills tints for every biome of 1.12 from the biome's map pixel, except
// where the game fixes the colour:
//   swamp (6, 134): grass and foliage 0x6A7039, water 0xE0FFAE;
//   roofed forest (29, 157): grass ((c & 0xFEFEFE) + 0x28340A) >> 1 of the
//     map colour c, the mean of c and a dark green;
//   mesa (37-39, 165-167): grass 0x90814D, foliage 0x9E814D;
//   spruce leaves 0x619961 and birch leaves 0x80A755 everywhere.
// The maps come shaded (each byte times its shade / 255); a fixed colour is
// shaded with the shade of the map it stands in for (grassShade for grass,
// tallGrassShade for tall grass, foliageShade for every leaf), so it keeps
// its place among the map colours. In roofed forests the dark green is
// shaded and then averaged with the shaded map colour. The water multiplier
// is not shaded.
// REQUIRES: maps holds the three maps (biomeColorMaps() after a load).
void fillBiomeTints(const BiomeColorMaps& maps, BiomeTints& tints);

#endif
