/*
 * Puts the tints of a column's biome into the colour table the calling thread draws with. There
 * are two ways: by default g_BiomeMap holds an index into the loaded colour maps, and after
 * startBiomeIdTints it holds biome ids, looked up in colours worked out beforehand. tintColumn
 * picks the way from byBiomeId. Each call overwrites the entries of the column before, so it must
 * come before the column is drawn.
 */
#include "render/biome_tint.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/numbers.h"
#include "colors/biome_state.h"
#include "colors/biome_tints.h"
#include "colors/block_ids.h"
#include "colors/block_slots.h"
#include "colors/colors.h"
#include "output/sprites.h"

namespace {

inline void setRgb(uint8_t (*table)[8], uint8_t id, int r, int g, int b) {
    table[id][PRED] = uint8_t(r);
    table[id][PGREEN] = uint8_t(g);
    table[id][PBLUE] = uint8_t(b);
}

// The kinds tinted by the grass map and by the tall-grass map.
constexpr uint8_t kGrassTinted[] = {block::kGrass, block::kVines, block::kLilyPad};
constexpr uint8_t kTallGrassTinted[] = {block::kTallGrass, block::kPumpkinStem, block::kMelonStem};

// These three variables are shared by all callers without a lock, so the mode must not be switched
// while columns are being tinted.
bool byBiomeId = false;
BiomeTints biomeTints;
// The built-in kinds that are tinted.
std::vector<CellTint> builtInTints;

// The colour of kind in biome b for a cell whose table colour is base.
TintColor tintOf(TintKind kind, unsigned b, const uint8_t* base) {
    switch (kind) {
        case TintKind::kGrass: return biomeTints.grass[b];
        case TintKind::kTallGrass: return biomeTints.tallGrass[b];
        case TintKind::kFoliage: return biomeTints.foliage[b];
        case TintKind::kSpruceLeaves: return biomeTints.spruceLeaves[b];
        case TintKind::kBirchLeaves: return biomeTints.birchLeaves[b];
        case TintKind::kMangroveLeaves: return biomeTints.mangroveLeaves[b];
        case TintKind::kWater:
        case TintKind::kNone: break;
    }
    // Water starts from the cell's own base colour, where the other kinds take a finished colour
    // per biome.
    return tintWater(biomeTints, int(b), TintColor{base[PRED], base[PGREEN], base[PBLUE]});
}

}  // namespace

void tintColumn(int c) {
    if (byBiomeId) {
        tintColumnByBiomeId(c);
        return;
    }
    uint8_t(*table)[8] = drawingColors();
    const unsigned i = g_BiomeMap[c];
    if (g_Grasscolor != nullptr) {
        const uint8_t* g = g_Grasscolor + size_t(i) * g_GrasscolorDepth;
        for (uint8_t id : kGrassTinted) setRgb(table, id, g[0], g[1], g[2]);
    }
    if (g_TallGrasscolor != nullptr) {
        const uint8_t* t = g_TallGrasscolor + size_t(i) * g_GrasscolorDepth;
        for (uint8_t id : kTallGrassTinted) setRgb(table, id, t[0], t[1], t[2]);
    }
    if (g_Leafcolor != nullptr) {
        const uint8_t* f = g_Leafcolor + size_t(i) * g_FoliageDepth;
        const int r = f[0], gr = f[1], b = f[2];
        setRgb(table, block::kLeaves, r, gr, b);
        // Foliage (100, 150, 50) gives spruce (83, 138, 50).
        setRgb(table, block::kSpruceLeaves, clamp(r - 17), clamp(gr - 12), b);
        const int l = colorBrightness(r, gr, b);
        // Birch moves each channel halfway to the brightness l, then lightens it. With (100, 150,
        // 50) and an l of 120 the result is (125, 151, 100).
        setRgb(table, block::kBirchLeaves, clamp(r + (l - r) / 2 + 15), clamp(gr + (l - gr) / 2 + 16),
               clamp(b + (l - b) / 2 + 15));
    }
}

void startBiomeIdTints(BiomeTintRule rule) {
    fillBiomeTints(biomeColorMaps(), rule, biomeTints);
    byBiomeId = true;
    // Without this a second start would list every kind twice.
    builtInTints.clear();
    const auto tint = [](uint8_t v, TintKind kind) { builtInTints.push_back(CellTint{v, kind}); };
    for (uint8_t id : kGrassTinted) tint(id, TintKind::kGrass);
    for (uint8_t id : kTallGrassTinted) tint(id, TintKind::kTallGrass);
    tint(block::kLeaves, TintKind::kFoliage);
    tint(block::kSpruceLeaves, TintKind::kSpruceLeaves);
    tint(block::kBirchLeaves, TintKind::kBirchLeaves);
    for (uint8_t id : {block::kWaterFlowing, block::kWater}) tint(id, TintKind::kWater);
}

void stopBiomeIdTints() {
    byBiomeId = false;
    builtInTints.clear();
}

bool tintsByBiomeId() { return byBiomeId; }

void tintColumnByBiomeId(int c) {
    uint8_t(*table)[8] = drawingColors();
    const unsigned b = g_BiomeMap[c] & 0xFF;
    // The full value is tested too, since the mask alone would turn 300 into biome 44.
    const bool known = g_BiomeMap[c] < 256 && biomeTints.known[b];
    const std::vector<CellTint>* lists[2] = {&builtInTints, &tintedCells()};
    for (const std::vector<CellTint>* list : lists) {
        for (const CellTint& t : *list) {
            // Read from colors, not from table, whose entry may still hold an earlier column's
            // tint.
            const uint8_t* base = colors[t.cell];
            // An unknown biome still writes the base colour, or the earlier column's tint would
            // stay.
            const TintColor v =
                known ? tintOf(t.kind, b, base) : TintColor{base[PRED], base[PGREEN], base[PBLUE]};
            setRgb(table, t.cell, v.r, v.g, v.b);
        }
    }
}
