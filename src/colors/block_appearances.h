// Placeholder until the generated table lands.
#ifndef VORLITH_COLORS_BLOCK_APPEARANCES_H
#define VORLITH_COLORS_BLOCK_APPEARANCES_H

#include <cstddef>
#include <cstdint>

#include "output/block_shapes.h"

struct AppearanceRow {
    const char* name;
    uint8_t r, g, b, a, noise;
    BlockShape shape;
};

extern const AppearanceRow kAppearanceRows[];
extern const size_t kAppearanceCount;
constexpr uint16_t kNoAppearance = 0xFFFF;
extern const uint16_t kNumericAppearance[256][16];

#endif
