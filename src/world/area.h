// Which region a chunk lies in. (Which chunks a pass holds is its
// ChunkArea, base/orientation.h; where each block column of it lies in the
// terrain buffers, TerrainShape::column in world/terrain.h.)
#ifndef VORLITH_WORLD_AREA_H
#define VORLITH_WORLD_AREA_H

#include <cstdint>

// Returns floor(v / 32), for negative values too: the region (32 x 32
// chunks) that chunk coordinate v lies in.
inline int64_t regionOf(int64_t v) { return v >= 0 ? v / 32 : -((-v + 31) / 32); }

#endif
