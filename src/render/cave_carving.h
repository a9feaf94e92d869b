// Cave carving: the terrain of a pass cut down to the floors of its
// explored caves, for the cave map and the cave overlay.
#ifndef VORLITH_RENDER_CAVE_CARVING_H
#define VORLITH_RENDER_CAVE_CARVING_H

#include <vector>

#include "base/orientation.h"
#include "world/terrain.h"
#include "world/torch_light.h"

// REQUIRES: terrain loaded for area; its light map, when it exists, holds
// the explored mask (a nonzero nibble marks an explored block) or, with
// fromTorches, has room for it.
// Prints "Exploring underground..." and progress. With fromTorches the
// explored mask is rebuilt first from the torches in the lowest 63 levels
// (the torches become air; a box around each is marked). Then every column
// is carved down to the floors of its caves: the blocks above a cave's air
// go, and of the blocks of its floor only the explored ones that are not
// grass, leaves or snow stay (water stays too). With census (fromTorches
// only) the boxes marked are those of the census's torches instead of the
// pass's own: the torches of the whole map, which may lie beyond the
// pass's border (the pass's own torches still become air).
void undergroundMode(Terrain& terrain, const ChunkArea& area, bool fromTorches,
                     const std::vector<WorldTorch>* census = nullptr);

// REQUIRES: terrain loaded for area as drawn (not carved).
// Adds to census the torches that light the cave overlay in the pass's
// drawn columns: those in the lowest 63 levels (see undergroundMode).
void gatherOverlayTorches(const Terrain& terrain, const ChunkArea& area, std::vector<WorldTorch>& census);

#endif
