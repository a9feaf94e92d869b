// Decoding the chunks of the Anvil format (Minecraft 1.2 to 1.12): the
// sections of 16 levels of a chunk's Level compound, turned into the column
// form the terrain copy takes (world/chunk_columns.h), their blocks looked
// up as terrain cells (colors/block_slots.h).
#ifndef VORLITH_WORLD_ANVIL_CHUNK_H
#define VORLITH_WORLD_ANVIL_CHUNK_H

#include <cstdint>

#include "world/chunk_columns.h"
#include "world/unknown_blocks.h"

class NbtTag;

constexpr uint32_t kAnvilLevels = 256;  // 16 sections of 16 levels

// One worker's chunk in column form: cell values and packed light.
struct AnvilScratch {
    uint8_t cells[kAnvilLevels * 256];
    uint8_t blockLight[kAnvilLevels * 128];
    uint8_t skyLight[kAnvilLevels * 128];
};

// What the mode needs of a chunk, and which of its levels.
struct AnvilRequest {
    uint32_t from = 0, count = kAnvilLevels;  // the drawn levels
    uint32_t stored = kAnvilLevels;           // how many of them, from from, the terrain stores
    bool blockLight = false;                  // night or sky light shading
    bool skyLight = false;                    // sky light shading
    bool biomes = false;                      // biome tints
};

// Reads the sections (and biomes) of the Level compound of an Anvil chunk
// into scratch for the requested levels, and points c's arrays at it; c's
// position is left alone. A section that is not there is air with sky light
// 15; it is filled in where the terrain stores it or a section above it
// holds blocks (c.top), the rest of scratch is left as it was. Blocks
// without a colour are drawn as air and counted in unknown.
// Returns false when the chunk is damaged: Sections missing or not a list of
// compounds, a section Y outside 0 .. 15 or given twice, an array of the
// wrong type or length, a light array the mode needs missing.
bool readAnvilSections(NbtTag& level, const AnvilRequest& request, AnvilScratch& scratch, ChunkArrays& c,
                       UnknownBlocks& unknown);

#endif
