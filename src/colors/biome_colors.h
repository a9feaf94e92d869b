// The biome colour maps: the grass and foliage colour pictures that tint
// grass, tall grass and leaves by biome.
#ifndef VORLITH_COLORS_BIOME_COLORS_H
#define VORLITH_COLORS_BIOME_COLORS_H

#include <cstdint>

// Loads the grass and the foliage map of dir (256 x 256, 8-bit RGB or
// RGBA) into g_Grasscolor, g_TallGrasscolor and g_Leafcolor
// (colors/biome_state.h), shaded with the brightness the colour table
// (colors/colors.h) held for grass, tall grass and leaves, and sets those
// entries' brightness to that of the maps' first pixel. The grass map is
// dir/grasscolor.png, or the game's own dir/grass.png when there is no
// grasscolor.png; likewise dir/foliagecolor.png or dir/foliage.png. The
// maps of an earlier call are dropped first. Prints what it did.
// REQUIRES: dir is a terminated string.
// Returns false, with the g_ map pointers null and the table unchanged,
// when either picture is missing or not of that form.
// dir may also be the game's jar or a resource pack (colors/pack_files.h
// isPackPath): its maps are assets/minecraft/textures/colormap/grass.png and
// foliage.png.
// REQUIRES: dir is a terminated string.
// Returns whether dir holds a grass colour map under either of its names,
// or is a jar or resource pack.
bool hasGrassColorMap(const char* dir);

// With shade false the maps are kept as they are and no brightness byte
// changes: the tints by biome id take the maps' own colours (their shades
// then count as 255).
bool loadBiomeColors(const char* dir, bool shade = true);

// Installs the program's own colour maps in the same g_ pointers, shaded
// and with the same brightness change as loadBiomeColors, for a world
// whose maps cannot be found; prints one note line. Both maps are smooth
// gradients between four corner colours, RGB (3 bytes a pixel):
//   pixel (0, 0), hot and wet:      grass 71 205 51,   foliage 26 191 0
//   pixel (0, 255), hot and dry:    grass 191 183 85,  foliage 174 164 42
//   pixel (255, 255), cold:         grass 128 180 151, foliage 96 161 123
//   pixel (255, 0), never a biome:  grass 96 192 110,  foliage 60 170 70
// The maps of an earlier call are dropped first.
void useBuiltInBiomeColors(bool shade = true);

// The maps installed by the last successful loadBiomeColors or
// useBuiltInBiomeColors, with the brightness each was shaded with.
struct BiomeColorMaps {
    const uint8_t* grass = nullptr;      // grassDepth bytes a pixel, shaded by grassShade / 255
    const uint8_t* tallGrass = nullptr;  // the grass map shaded by tallGrassShade / 255
    const uint8_t* foliage = nullptr;    // foliageDepth bytes a pixel, shaded by foliageShade / 255
    int grassDepth = 0;
    int foliageDepth = 0;
    int grassShade = 0;
    int tallGrassShade = 0;
    int foliageShade = 0;
};
// Returns the current maps; all pointers null when none is installed.
BiomeColorMaps biomeColorMaps();

#endif
