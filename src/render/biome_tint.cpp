/*
 * Uses a column's biome index as an entry number into each loaded colour map and writes that
 * entry's colour over the table rows of the plants it tints.
 */
#include "render/biome_tint.h"

#include <cstddef>
#include <cstdint>

#include "base/numbers.h"
#include "colors/biome_state.h"
#include "colors/block_ids.h"
#include "colors/colors.h"
#include "output/sprites.h"

namespace {

inline void setRgb(uint8_t (*table)[8], uint8_t id, int r, int g, int b) {
    table[id][PRED] = uint8_t(r);
    table[id][PGREEN] = uint8_t(g);
    table[id][PBLUE] = uint8_t(b);
}

}  // namespace

void tintColumn(int c) {
    uint8_t(*table)[8] = drawingColors();
    const unsigned i = g_BiomeMap[c];
    if (g_Grasscolor != nullptr) {
        const uint8_t* g = g_Grasscolor + size_t(i) * g_GrasscolorDepth;
        for (uint8_t id : {block::kGrass, block::kVines, block::kLilyPad})
            setRgb(table, id, g[0], g[1], g[2]);
    }
    if (g_TallGrasscolor != nullptr) {
        // Stepped by the grass map's depth, so both grass maps need entries of the same size.
        const uint8_t* t = g_TallGrasscolor + size_t(i) * g_GrasscolorDepth;
        for (uint8_t id : {block::kTallGrass, block::kPumpkinStem, block::kMelonStem})
            setRgb(table, id, t[0], t[1], t[2]);
    }
    if (g_Leafcolor != nullptr) {
        const uint8_t* f = g_Leafcolor + size_t(i) * g_FoliageDepth;
        const int r = f[0], gr = f[1], b = f[2];
        setRgb(table, block::kLeaves, r, gr, b);
        // Unclamped, a red of 10 would give -7, which the cast in setRgb wraps to 249.
        setRgb(table, block::kSpruceLeaves, clamp(r - 17), clamp(gr - 12), b);
        const int l = colorBrightness(r, gr, b);
        // Each channel moves halfway to the brightness, then is lifted: r = 60 with l = 100 gives
        // 60 + 20 + 15 = 95.
        setRgb(table, block::kBirchLeaves, clamp(r + (l - r) / 2 + 15), clamp(gr + (l - gr) / 2 + 16),
               clamp(b + (l - b) / 2 + 15));
    }
}
