// The biome colour maps: the grass and foliage colour pictures that tint
// grass, tall grass and leaves by biome.
#ifndef VORLITH_COLORS_BIOME_COLORS_H
#define VORLITH_COLORS_BIOME_COLORS_H

// Loads dir/grasscolor.png and dir/foliagecolor.png (256 x 256, 8-bit RGB
// or RGBA) into g_Grasscolor, g_TallGrasscolor and g_Leafcolor
// (colors/biome_state.h), shaded with the brightness the colour table
// (colors/colors.h) held for grass, tall grass and leaves, and sets those
// entries' brightness to that of the maps' first pixel. The maps of an
// earlier call are dropped first. Prints what it did.
// REQUIRES: dir is a terminated string.
// Returns false, with the g_ map pointers null and the table unchanged,
// when either picture is missing or not of that form.
bool loadBiomeColors(const char* dir);

#endif
