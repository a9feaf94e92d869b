// The kinds the McRegion formats draw: the block id, except for the five ids
// whose look depends on their data value, which become a kind of their own
// in the cell values 231 .. 254 (or the block a double step is made of).
#ifndef VORLITH_COLORS_MCREGION_KINDS_H
#define VORLITH_COLORS_MCREGION_KINDS_H

#include <cstdint>

#include "colors/block_ids.h"

// REQUIRES: id < 256, data < 16.
// Returns the terrain cell value that a McRegion block is drawn as.
constexpr uint8_t mcRegionKind(int id, int data) {
    if (data == 0) return uint8_t(id);
    switch (id) {
        case block::kWool: return uint8_t(block::kOrangeWool - 1 + data);
        case block::kLog: return uint8_t(block::kSpruceLog - 1 + data);
        case block::kStep: return uint8_t(block::kSandstoneHalfStep - 1 + data);
        case block::kLeaves: {
            constexpr uint8_t kLeaves[4] = {block::kLeaves, block::kSpruceLeaves, block::kBirchLeaves,
                                            block::kSpruceLeaves};
            return kLeaves[data % 4];
        }
        case block::kDoubleStep:
            // Double steps look like the block they are made of.
            if (data == 1) return block::kSandstone;
            if (data == 2) return block::kWoodenPlanks;
            if (data == 3) return block::kCobblestone;
            return block::kDoubleStep;
        default: return uint8_t(id);
    }
}

#endif
