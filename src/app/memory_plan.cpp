#include "app/memory_plan.h"

#include <algorithm>

#include "app/layer_options.h"
#include "app/pass_planner.h"
#include "app/settings.h"
#include "output/canvas.h"
#include "world/terrain.h"

namespace {

// The terrain of areaX x areaZ chunks with levels levels, in the run's modes.
uint64_t terrainBytes(int areaX, int areaZ, uint32_t levels) {
    return calcTerrainSize(areaX, areaZ, levels, lightOptions(), g_Settings.useBiomes);
}

// The disk-cache piece of areaX x areaZ chunks with levels levels, at the
// run's scale.
uint64_t pieceBytes(int areaX, int areaZ, uint32_t levels) {
    int width, height;
    return calcImageSize(areaX, areaZ, levels, g_Settings.offsetY, width, height, true);
}

// Memory one pass over areas of areaX x areaZ chunks needs.
uint64_t passNeed(int areaX, int areaZ, uint32_t levels, bool diskCache, uint64_t pictureBytes,
                  uint64_t fixedReserve) {
    if (!diskCache) return terrainBytes(areaX, areaZ, levels) + pictureBytes;
    return pieceBytes(areaX, areaZ, levels) + terrainBytes(areaX, areaZ, levels) + fixedReserve;
}

}  // namespace

uint64_t clampBudget(uint64_t requested) { return std::min(requested, kMaxMemoryBudget); }

unsigned workerLimitFor(uint64_t budget) {
    return static_cast<unsigned>(std::max<uint64_t>(1, budget / kBudgetPerWorker));
}

MemoryPlan planPasses(int64_t chunksX, int64_t chunksZ, uint32_t levels, uint64_t budget,
                      uint64_t pictureBytes) {
    MemoryPlan plan;
    if (terrainBytes(static_cast<int>(chunksX), static_cast<int>(chunksZ), levels) + pictureBytes <= budget)
        return plan;
    plan.diskCache = pictureBytes + kDiskCacheReserve > budget;

    const uint64_t oneChunk = pieceBytes(1, 1, levels) + terrainBytes(1, 1, levels);
    const uint64_t spare = budget > oneChunk ? budget - oneChunk : 0;
    const uint64_t fixedReserve = spare < kPassFixedReserve ? spare : kPassFixedReserve;
    plan.splitX = 1;
    plan.splitZ = 2;
    for (;;) {
        const int areaX = static_cast<int>(areaChunks(chunksX, plan.splitX));
        const int areaZ = static_cast<int>(areaChunks(chunksZ, plan.splitZ));
        if (passNeed(areaX, areaZ, levels, plan.diskCache, pictureBytes, fixedReserve) <= budget) break;
        if (plan.splitX >= plan.splitZ)
            ++plan.splitZ;
        else
            ++plan.splitX;
    }
    return plan;
}
