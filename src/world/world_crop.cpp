#include "world/world_crop.h"

#include <cstdint>

namespace {

// Returns the distances in pixels of chunk (cx, cz) to the four edges of
// the picture of the area from (fx, fz) to (tx, tz), "to" exclusive, in
// orientation.
EdgeSteps edgeDistances(Orientation orientation, int64_t cx, int64_t cz, int64_t fx, int64_t fz, int64_t tx,
                        int64_t tz) {
    // Chunk steps to the four picture edges as a North picture has them.
    const EdgeSteps north{tz - 1 - fx + cx - cz, tx - 1 - fz + cz - cx, cx - fx + cz - fz,
                          tx + tz - 2 - cx - cz};
    return pictureEdgeBands(orientation, north);
}

}  // namespace

void calcBitmapOverdraw(Orientation orientation, const ChunkArea& area, const ScanOptions& scan, int& left,
                        int& right, int& top, int& bottom) {
    left = right = top = bottom = 268435455;
    const int64_t fx = area.fromX, fz = area.fromZ, tx = area.toX, tz = area.toZ;
    auto visit = [&](int64_t cx, int64_t cz) {
        const EdgeSteps e = edgeDistances(orientation, cx, cz, fx, fz, tx, tz);
        if (e.left < left) left = int(e.left);
        if (e.right < right) right = int(e.right);
        if (e.top < top) top = int(e.top);
        if (e.bottom < bottom) bottom = int(e.bottom);
    };
    if (scan.regionFormat) {
        for (const ChunkPos& p : scannedChunks()) visit(p.x, p.z);
    } else {
        for (const WorldFile& f : scannedFiles()) visit(f.x, f.z);
    }
}
