// The passes of a run: each area of the plan loaded, carved, culled and
// drawn in turn (into the picture held in memory, or into a disk-cache
// piece of its own), then, for the cave overlay, every area again over the
// scenes of all of them.
#ifndef VORLITH_APP_PASS_LOOP_H
#define VORLITH_APP_PASS_LOOP_H

#include <string>

#include "app/memory_plan.h"
#include "world/terrain.h"

// What the passes need to know of the run.
struct PassRun {
    const std::string& world;     // the world's (dimension's) directory
    const std::string& biomeDir;  // its biome cache directory, with -biomes
    MemoryPlan plan;
    int cropLeft, cropTop;  // the whole-world crop of the picture
    Terrain& terrain;       // the terrain every pass loads into
};

// How the passes of a plan ended.
enum class PassesEnd {
    Drawn,    // every pass is drawn
    Failed,   // a pass failed, after printing why
    TooTall,  // a pass's chunks need more levels than the plan leaves room
              // for (g_Pass.storedGuess now holds them); what was drawn is
              // to be dropped and the map planned again
};

// REQUIRES: the map's area settled in g_Pass, the picture (and with the
// disk cache its pieces) set up.
// Draws every pass of run's plan (one pass when it splits nothing), the
// cave overlay over the scenes of all of them, and prints their progress.
PassesEnd runPasses(const PassRun& run);

#endif
