// Occlusion culling: for every column of the pass, the range of levels that
// a block in front of it does not hide, so that the scene loop draws only
// what can be seen.
#ifndef VORLITH_RENDER_CULLING_H
#define VORLITH_RENDER_CULLING_H

#include "world/terrain.h"

// REQUIRES: terrain loaded, at a scale of 2 pixels per level.
// Sets the height map of every column inside the border to its visible range
// (packVisibleRange of one past the highest visible level and the lowest;
// kNothingVisible as lowest for a column with nothing to draw). A block hides the one a step back along
// x and z and a level lower. Prints "Optimizing terrain..." and progress.
void optimizeTerrain2(Terrain& terrain);

// REQUIRES: as for optimizeTerrain2, at a scale of 3 pixels per level.
// The same for the scale of 3: a block hides the one three steps back along
// x and z and two levels lower.
void optimizeTerrain3(Terrain& terrain);

#endif
