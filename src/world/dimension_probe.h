// What the chunks of a dimension stored in .mca files say of themselves
// before anything is allocated: whether they name their blocks (Minecraft
// 1.13 on) or number them (1.2 to 1.12), and the levels their sections
// span (0 to 255 up to 1.17, -64 to 319 in the overworld from 1.18). A few
// chunks of a few region files are read; the chunks of one dimension share
// their format and height, which the game sets for the whole dimension.
#ifndef VORLITH_WORLD_DIMENSION_PROBE_H
#define VORLITH_WORLD_DIMENSION_PROBE_H

#include <cstdint>
#include <string>

#include "world/level_range.h"

struct DimensionProbe {
    int chunks = 0;            // chunks read
    bool blockStates = false;  // a chunk read names its blocks
    int32_t dataVersion = 0;   // the highest DataVersion met, 0 for none
    // The levels of every chunk read, 0 to 255 when none was read.
    LevelRange levels{0, 256};
    // One past the highest level of a section with blocks in the chunks
    // read; levels.lowest when none holds any.
    int32_t blocksEnd = 0;
};

// Reads up to a few chunks of up to a few of the .mca files in regionDir
// (chosen across the sorted list of files) and gathers what they say.
// Records that cannot be read are passed over.
DimensionProbe probeDimension(const std::string& regionDir);

#endif
