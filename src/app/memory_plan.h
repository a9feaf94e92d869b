// The memory plan of a run: one pass, passes drawing into the picture held
// in memory, or passes whose picture pieces are cached on disk; and the
// budget's other consequences (its cap, the number of worker threads).
#ifndef VORLITH_APP_MEMORY_PLAN_H
#define VORLITH_APP_MEMORY_PLAN_H

#include <cstdint>

// Largest memory budget a run uses, whatever -mem asks for.
constexpr uint64_t kMaxMemoryBudget = 1800ull * 1048576ull;
// Budget share that allows one more worker thread: every worker brings its
// own loading and encoding buffers (about 2 MiB).
constexpr uint64_t kBudgetPerWorker = 16ull * 1048576ull;
// Memory besides the picture that passes into the picture held in memory
// must leave free; with less the pieces go to disk.
constexpr uint64_t kDiskCacheReserve = 220ull * 1048576ull;
// Memory a disk-cache pass needs besides its piece and its terrain: the
// program's own pages, the region reader's buffers, the output encoder and
// the composition's piece decoders (about 5 MiB measured, with room to
// spare). Small budgets reserve only what an area of one chunk leaves, so
// that the plan still ends there.
constexpr uint64_t kPassFixedReserve = 8ull * 1048576ull;

// Budgets up to this have the disk-cache pieces written with a deflate
// window of 8 KiB instead of 32: the composition holds a decoder, with its
// window, for every piece the row it writes crosses (50 and more in the
// hundreds of passes of a small budget), which such budgets feel. Writing
// the pieces takes longer (a fifth more on a 1.18 world at -mem 12).
constexpr uint64_t kSmallPieceWindowBudget = 64ull * 1048576ull;

// Returns the base-2 size of the pieces' deflate window under budget.
inline int pieceWindowBitsFor(uint64_t budget) { return budget <= kSmallPieceWindowBudget ? 13 : 15; }

// Levels a plan counts above those a terrain stores at first: the chunks
// read to learn a world's levels are a sample, and its highest blocks
// often lie a section above theirs (a terrain that grows past the plan's
// room has the map planned again).
constexpr uint32_t kPlannedLevelsAbove = 16;

// Returns the stored levels a plan counts for a terrain that stores stored
// of levels drawn levels at first: kPlannedLevelsAbove more, within levels.
inline uint32_t levelsToPlan(uint32_t stored, uint32_t levels) {
    return stored + kPlannedLevelsAbove < levels ? stored + kPlannedLevelsAbove : levels;
}

// How a run is cut into passes.
struct MemoryPlan {
    int splitX = 0;          // areas along the chunk X axis; 0: one pass over the whole map
    int splitZ = 0;          // areas along the chunk Z axis; 0 with splitX
    bool diskCache = false;  // the passes draw pieces that are cached on disk
    // The most levels a pass's terrain may store (growing for chunks whose
    // blocks reach above the planned levels) while the plan keeps to its
    // budget.
    uint32_t storedLimit = 0;
};

// REQUIRES: requested > 0.
// Returns the budget a run works with: requested, capped at kMaxMemoryBudget.
uint64_t clampBudget(uint64_t requested);

// Returns how many worker threads a budget allows: one per kBudgetPerWorker,
// at least one.
unsigned workerLimitFor(uint64_t budget);

// REQUIRES: chunksX, chunksZ >= 1 (the whole map in chunks); levels ==
// g_Pass.levels, 1 <= storedLevels <= levels (the levels a pass's terrain
// stores at first) and the run's settings in g_Settings (the terrain and
// picture sizes follow them); pictureBytes is the size of the whole
// (cropped) picture.
// Returns the plan: one pass when the map's terrain and the picture fit the
// budget together; else the first grid, in the order 1x2, 2x2, 2x3, 3x3, ...
// (the Z split grows first), whose areas fit: with the picture in memory,
// an area's terrain beside the picture; on disk, an area's terrain, its
// piece (the rows its stored levels draw into) and the fixed reserve;
// areas of one chunk where the budget does not hold even those. The pieces
// go to disk when neither one pass storing every level nor
// kDiskCacheReserve fit beside the picture, so that a plan made again for
// more stored levels keeps where the picture is. Prints nothing.
MemoryPlan planPasses(int64_t chunksX, int64_t chunksZ, uint32_t levels, uint32_t storedLevels,
                      uint64_t budget, uint64_t pictureBytes);

#endif
