// The look of every block of the numeric formats: for each id 0-255 and data
// value of Minecraft 1.12, an appearance, that is, the block's name with the
// properties that change how it looks from above, and the colour and shape it
// is drawn in. The tables are generated (colors/generated/, made by
// scripts/gen-block-table.mjs from the game's textures and block states).
#ifndef VORLITH_COLORS_BLOCK_APPEARANCES_H
#define VORLITH_COLORS_BLOCK_APPEARANCES_H

#include <cstdint>

#include "colors/generated/block_appearance_count.h"
#include "output/block_shapes.h"

struct AppearanceRow {
    const char* name;  // "red_wool", "stone_slab[type=top]"
    uint8_t r, g, b, a, noise;
    BlockShape shape;
};

// The entry of kNumericAppearance for an id:data that 1.12 has no block for.
constexpr uint16_t kNoAppearance = 0xFFFF;

// Every appearance, in the order of the first id:data that has it.
extern const AppearanceRow kAppearanceRows[kAppearanceCount];

// The appearance (an index into kAppearanceRows) of every block id and data
// value, or kNoAppearance.
extern const uint16_t kNumericAppearance[256][16];

#endif
