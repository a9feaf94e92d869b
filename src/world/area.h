// The area of the current pass (g_Pass): which chunks it holds, which
// region a chunk lies in, and where each block column of the area lies in
// the terrain buffers. Inline: the decoder asks for every column it copies.
#ifndef VORLITH_WORLD_AREA_H
#define VORLITH_WORLD_AREA_H

#include <cstdint>

#include "app/settings.h"

// Returns whether chunk (cx, cz) lies in the current area.
inline bool inArea(int64_t cx, int64_t cz) {
    return cx >= g_Pass.fromChunkX && cx < g_Pass.toChunkX && cz >= g_Pass.fromChunkZ && cz < g_Pass.toChunkZ;
}

// Returns floor(v / 32), for negative values too: the region (32 x 32
// chunks) that chunk coordinate v lies in.
inline int64_t regionOf(int64_t v) { return v >= 0 ? v / 32 : -((-v + 31) / 32); }

// Sets extX and extZ to the area's extent in blocks along world X and Z
// (the buffer axes are exchanged for East and West).
inline void areaExtent(int64_t& extX, int64_t& extZ) {
    if (g_Settings.orientation == East || g_Settings.orientation == West) {
        extX = g_Pass.mapsizeZ;
        extZ = g_Pass.mapsizeX;
    } else {
        extX = g_Pass.mapsizeX;
        extZ = g_Pass.mapsizeZ;
    }
}

// x and z count block columns from the area's corner of lowest world X and Z.
// Returns the buffer column of area column (x, z), or -1 when it lies
// outside the buffers.
inline int64_t columnIndex(int64_t x, int64_t z) {
    const int64_t mx = g_Pass.mapsizeX, mz = g_Pass.mapsizeZ;
    int64_t bx, bz;
    switch (g_Settings.orientation) {
        case East:
            bx = z;
            bz = mz - 1 - x;
            break;
        case South:
            bx = mx - 1 - x;
            bz = mz - 1 - z;
            break;
        case West:
            bx = mx - 1 - z;
            bz = x;
            break;
        default:
            bx = x;
            bz = z;
            break;
    }
    if (bx < 0 || bz < 0 || bx >= mx || bz >= mz) return -1;
    return bx * mz + bz;
}

#endif
