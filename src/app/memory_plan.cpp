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

// Memory one pass over areas of areaX x areaZ chunks needs, its terrain
// storing stored levels; a disk-cache piece covers the rows those levels
// draw into.
uint64_t passNeed(int areaX, int areaZ, uint32_t stored, bool diskCache, uint64_t pictureBytes,
                  uint64_t fixedReserve) {
    if (!diskCache) return terrainBytes(areaX, areaZ, stored) + pictureBytes;
    return pieceBytes(areaX, areaZ, stored) + terrainBytes(areaX, areaZ, stored) + fixedReserve;
}

// The most stored levels, from fitting (which fits) up to levels, that
// still fit.
template <class Fits>
uint32_t mostLevels(uint32_t fitting, uint32_t levels, const Fits& fits) {
    while (fitting < levels && fits(fitting + 1)) ++fitting;
    return fitting;
}

}  // namespace

uint64_t clampBudget(uint64_t requested) { return std::min(requested, kMaxMemoryBudget); }

unsigned workerLimitFor(uint64_t budget) {
    // 100 MiB gives 6 workers; 10 MiB divides to 0 and is raised to 1.
    return static_cast<unsigned>(std::max<uint64_t>(1, budget / kBudgetPerWorker));
}

MemoryPlan planPasses(int64_t chunksX, int64_t chunksZ, uint32_t levels, uint32_t storedLevels,
                      uint64_t budget, uint64_t pictureBytes) {
    MemoryPlan plan;
    const int wholeX = static_cast<int>(chunksX), wholeZ = static_cast<int>(chunksZ);
    const auto onePassFits = [&](uint32_t stored) {
        return terrainBytes(wholeX, wholeZ, stored) + pictureBytes <= budget;
    };
    plan.diskCache = !onePassFits(levels) && pictureBytes + kDiskCacheReserve > budget;
    if (!plan.diskCache && onePassFits(storedLevels)) {
        plan.storedLimit = mostLevels(storedLevels, levels, onePassFits);
        return plan;
    }

    plan.splitX = 1;
    plan.splitZ = 2;
    int areaX, areaZ;
    const auto passFits = [&](uint32_t stored) {
        // Small budgets reserve only what an area of one chunk leaves, so
        // that the plan still ends there.
        const uint64_t oneChunk = pieceBytes(1, 1, stored) + terrainBytes(1, 1, stored);
        const uint64_t spare = budget > oneChunk ? budget - oneChunk : 0;
        const uint64_t fixedReserve = spare < kPassFixedReserve ? spare : kPassFixedReserve;
        return passNeed(areaX, areaZ, stored, plan.diskCache, pictureBytes, fixedReserve) <= budget;
    };
    for (;;) {
        areaX = static_cast<int>(areaChunks(chunksX, plan.splitX));
        areaZ = static_cast<int>(areaChunks(chunksZ, plan.splitZ));
        if (passFits(storedLevels)) break;
        // Areas of one chunk are the smallest there are: a budget that
        // even they exceed gets them.
        if (areaX == 1 && areaZ == 1) {
            plan.storedLimit = levels;
            return plan;
        }
        if (plan.splitX >= plan.splitZ)
            ++plan.splitZ;
        else
            ++plan.splitX;
    }
    plan.storedLimit = mostLevels(storedLevels, levels, passFits);
    return plan;
}
