// Biome tints: grass, leaves and the plants coloured like them take the
// colour of a column's biome from the biome colour maps.
#ifndef VORLITH_RENDER_BIOME_TINT_H
#define VORLITH_RENDER_BIOME_TINT_H

// REQUIRES: g_BiomeMap holds column c of the current pass.
// Sets the colours of grass, vines and lily pads (grass map), tall grass and
// the stems (tall-grass map) and the three leaf kinds (foliage map) to the
// biome of column c, in the colour table the calling thread draws with
// (drawingColors()); a map that was not loaded leaves its entries alone.
void tintColumn(int c);

#endif
