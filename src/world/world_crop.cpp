#include "world/world_crop.h"

#include <cstdint>

#include "app/settings.h"
#include "world/world_scan.h"

namespace {

// Distances in pixels from a chunk to the four picture edges.
struct EdgeDistances {
    int64_t left, right, top, bottom;
};

// Returns the distances of chunk (cx, cz) to the edges of the picture of
// the area from (fx, fz) to (tx, tz), "to" exclusive, in the current orientation.
EdgeDistances edgeDistances(int64_t cx, int64_t cz, int64_t fx, int64_t fz, int64_t tx, int64_t tz) {
    // Chunk steps to the four picture edges, in the picture's own directions.
    const int64_t a = tz - 1 - fx + cx - cz;  // North left
    const int64_t b = tx - 1 - fz + cz - cx;  // North right
    const int64_t c = cx - fx + cz - fz;      // North top
    const int64_t d = tx + tz - 2 - cx - cz;  // North bottom
    int64_t l, r, t, u;
    switch (g_Settings.orientation) {
        case East:
            l = 32 * c;
            r = 32 * d;
            t = 16 * b;
            u = 16 * a;
            break;
        case South:
            l = 32 * b;
            r = 32 * a;
            t = 16 * d;
            u = 16 * c;
            break;
        case West:
            l = 32 * d;
            r = 32 * c;
            t = 16 * a;
            u = 16 * b;
            break;
        default:
            l = 32 * a;
            r = 32 * b;
            t = 16 * c;
            u = 16 * d;
            break;
    }
    return EdgeDistances{l, r, t, u};
}

}  // namespace

void calcBitmapOverdraw(int& left, int& right, int& top, int& bottom) {
    left = right = top = bottom = 268435455;
    const int64_t fx = g_Pass.fromChunkX, fz = g_Pass.fromChunkZ, tx = g_Pass.toChunkX, tz = g_Pass.toChunkZ;
    auto visit = [&](int64_t cx, int64_t cz) {
        const EdgeDistances e = edgeDistances(cx, cz, fx, fz, tx, tz);
        if (e.left < left) left = int(e.left);
        if (e.right < right) right = int(e.right);
        if (e.top < top) top = int(e.top);
        if (e.bottom < bottom) bottom = int(e.bottom);
    };
    if (g_Pass.regionFormat) {
        for (const ChunkPos& p : scannedChunks()) visit(p.x, p.z);
    } else {
        for (const WorldFile& f : scannedFiles()) visit(f.x, f.z);
    }
}
