// The blocks of a chunk that have no colour and are drawn as air, as a
// decoder counts them for the note at the end of a run.
#ifndef VORLITH_WORLD_UNKNOWN_BLOCKS_H
#define VORLITH_WORLD_UNKNOWN_BLOCKS_H

#include <cstdint>
#include <string>
#include <vector>

struct UnknownBlocks {
    uint64_t count = 0;              // blocks
    std::vector<uint16_t> ids;       // the distinct ids of the numeric formats, in the order met
    std::vector<std::string> names;  // the distinct names of the block-state formats, in the order met
    // The first one met: x and z in the chunk (0 .. 15), y the world level.
    int32_t x = 0, y = 0, z = 0;
};

#endif
