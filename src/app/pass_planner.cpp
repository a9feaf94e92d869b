/*
 * Steps a cursor over the grid, X index fastest, and turns each position into chunk bounds and
 * edge flags in the shared g_Pass and a pixel offset for the caller. Every step works from the
 * total area, so changes made to the pass bounds between calls do not disturb the next one.
 */
#include "app/pass_planner.h"

#include <cstdio>

#include "app/settings.h"
#include "base/orientation.h"

// 5 chunks in 4 areas give (5 - 1 + 4) / 4 = 2 chunks each: 0-2, 2-4, 4-5 and an empty fourth.
int64_t areaChunks(int64_t chunks, int split) { return (chunks - 1 + split) / split; }

PassPlanner::PassPlanner(int splitX, int splitZ) : splitX_(splitX), splitZ_(splitZ) {}

bool PassPlanner::nextArea(PictureStart& start, bool announce) {
    if (areaZ_ >= splitZ_) return false;  // all handed out; stay there
    if (++areaX_ >= splitX_) {
        areaX_ = 0;
        ++areaZ_;
    }
    if (areaZ_ >= splitZ_) return false;

    const Orientation orientation = g_Settings.orientation;
    const ChunkArea total = g_Pass.totalArea();
    const int64_t sizeX = areaChunks(total.toX - total.fromX, splitX_);
    const int64_t sizeZ = areaChunks(total.toZ - total.fromZ, splitZ_);

    // Areas run from the picture's top towards its bottom.
    const int64_t gridX = chunkXReversed(orientation) ? splitX_ - 1 - areaX_ : areaX_;
    // On a reversed axis the index is mirrored: with 3 areas, step 0 takes grid position 2.
    const int64_t gridZ = chunkZReversed(orientation) ? splitZ_ - 1 - areaZ_ : areaZ_;

    const int64_t fromX = total.fromX + sizeX * gridX, fromZ = total.fromZ + sizeZ * gridZ;
    g_Pass.fromChunkX = static_cast<int32_t>(fromX);
    g_Pass.fromChunkZ = static_cast<int32_t>(fromZ);
    // The sum stays in 64 bits until it is cut to the map's edge.
    g_Pass.toChunkX = static_cast<int32_t>(fromX + sizeX < total.toX ? fromX + sizeX : total.toX);
    g_Pass.toChunkZ = static_cast<int32_t>(fromZ + sizeZ < total.toZ ? fromZ + sizeZ : total.toZ);
    const ChunkArea pass{g_Pass.fromChunkX, g_Pass.fromChunkZ, g_Pass.toChunkX, g_Pass.toChunkZ};

    const EdgeFlags edges = passEdges(orientation, total, pass);
    g_Pass.atBottomLeft = edges.bottomLeft;
    g_Pass.atBottomRight = edges.bottomRight;

    if (announce) printf("Pass %d of %d...\n", areaZ_ * splitX_ + areaX_ + 1, splitX_ * splitZ_);

    const PixelOffset shift = passPictureShift(orientation, total, pass);
    start.x = static_cast<int>(shift.x + 3);
    start.y = static_cast<int>(shift.y + 5);
    return true;
}
