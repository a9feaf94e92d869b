// Biome tints: grass, leaves and the plants coloured like them take the
// colour of a column's biome from the biome colour maps.
#ifndef VORLITH_RENDER_BIOME_TINT_H
#define VORLITH_RENDER_BIOME_TINT_H

#include <cstdint>

#include "colors/biome_tints.h"
#include "colors/tint_kind.h"

// REQUIRES: g_BiomeMap holds column c of the current pass.
// Sets the colours of grass, vines and lily pads (grass map), tall grass and
// the stems (tall-grass map) and the three leaf kinds (foliage map) to the
// biome of column c, in the colour table the calling thread draws with
// (drawingColors()); a map that was not loaded leaves its entries alone.
// With tints by biome id, does what tintColumnByBiomeId does.
void tintColumn(int c);

// Switches the run to tints by biome id (g_BiomeMap holds the ids of the
// rule's id space, colors/biome_table.h): fills the per-biome colours of the
// rule from the installed colour maps and tints the built-in kinds among the
// cell values, and the cells the run gives to other tinted blocks
// (colors/block_slots.h).
// REQUIRES: the colour maps are installed (colors/biome_colors.h).
void startBiomeIdTints(BiomeTintRule rule);
// Switches tints by biome id off (the McRegion way: a colour-map index per
// column).
void stopBiomeIdTints();
// Returns whether the run tints by biome id.
bool tintsByBiomeId();

// REQUIRES: startBiomeIdTints was called; g_BiomeMap holds column c.
// Sets the colour of every tinted cell to its kind's colour in the biome of
// column c, in the table the calling thread draws with; a biome id that is
// no biome (255: not computed) leaves the colours of the colour table.
void tintColumnByBiomeId(int c);
#endif
