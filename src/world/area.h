// The area of the current pass (g_Pass): which chunks it holds, which
// region a chunk lies in, and where each block column of the area lies in
// the terrain buffers. Inline: the decoder asks for every column it copies.
#ifndef VORLITH_WORLD_AREA_H
#define VORLITH_WORLD_AREA_H

#include <cstdint>

#include "app/settings.h"
#include "base/orientation.h"

// Returns whether chunk (cx, cz) lies in the current area.
inline bool inArea(int64_t cx, int64_t cz) {
    return cx >= g_Pass.fromChunkX && cx < g_Pass.toChunkX && cz >= g_Pass.fromChunkZ && cz < g_Pass.toChunkZ;
}

// Returns floor(v / 32), for negative values too: the region (32 x 32
// chunks) that chunk coordinate v lies in.
inline int64_t regionOf(int64_t v) { return v >= 0 ? v / 32 : -((-v + 31) / 32); }

// Sets extX and extZ to the area's extent in blocks along world X and Z.
inline void areaExtent(int64_t& extX, int64_t& extZ) {
    const bool firstIsX = bufferFirstAxisIsWorldX(g_Settings.orientation);
    extX = firstIsX ? g_Pass.mapsizeX : g_Pass.mapsizeZ;
    extZ = firstIsX ? g_Pass.mapsizeZ : g_Pass.mapsizeX;
}

// x and z count block columns from the area's corner of lowest world X and Z.
// Returns the buffer column of area column (x, z), or -1 when it lies
// outside the buffers.
inline int64_t columnIndex(int64_t x, int64_t z) {
    return bufferColumn(g_Settings.orientation, x, z, g_Pass.mapsizeX, g_Pass.mapsizeZ);
}

#endif
