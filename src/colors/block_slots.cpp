#include "colors/block_slots.h"

#include <array>
#include <climits>
#include <mutex>
#include <vector>

#include "colors/block_appearances.h"
#include "colors/block_ids.h"
#include "colors/colors.h"
#include "colors/mcregion_kinds.h"
#include "output/block_shapes.h"

std::atomic<uint16_t> g_NumericCells[4096 * 16];

namespace {

// The highest id that McRegion worlds have, and the first cell value of the
// kinds the McRegion decoder derives from data values.
constexpr int kLastMcRegionId = block::kDragonEgg;
constexpr int kFirstDerivedKind = block::kSpruceLeaves;

std::mutex slotsMutex;
// The cell value of every appearance of the numeric table, -1 for none yet.
std::vector<int> appearanceCell;
// Cell values not yet given to an appearance, taken from the back.
std::vector<uint8_t> freeCells;
// Appearances that found no free value.
int sharedAppearances = 0;
// The values given to appearances that take their biome's colour.
std::vector<CellTint> tinted;
// Whether the built-in table has a colour for each cell value (it holds
// McRegion's kinds there).
const std::array<bool, 256> builtIn = [] {
    std::array<bool, 256> b{};
    for (int v = 0; v < 256; ++v) b[size_t(v)] = hasBuiltInColor(v);
    return b;
}();

// The appearance of (id, data); a data value the table does not name takes
// the first one it names for the id (the game draws such blocks too).
uint16_t appearanceOf(int id, int data) {
    if (kNumericAppearance[id][data] != kNoAppearance) return kNumericAppearance[id][data];
    for (int d = 0; d < 16; ++d)
        if (kNumericAppearance[id][d] != kNoAppearance) return kNumericAppearance[id][d];
    return kNoAppearance;
}

// Whether data value d of a McRegion id is one that Minecraft 1.2 and later
// added (granite, spruce planks, jungle logs, top slabs, ...); McRegion
// worlds hold only the others, and draw them as their McRegion kind.
bool newSinceMcRegion(int id, int d) {
    switch (id) {
        case block::kStone:
        case block::kDirt:
        case block::kWoodenPlanks:
        case block::kSand:
        case block::kSandstone: return d != 0;
        case block::kSapling: return (d & 7) >= 3;
        case block::kLog: return (d & 3) == 3 || d >= 4;
        case block::kLeaves: return (d & 3) == 3;
        case block::kDoubleStep:
        case block::kStep: return d >= 6;
        case block::kStoneBricks: return d == 3;
        default: return false;
    }
}

// Returns the McRegion cell that draws (id, data) as it looks, or -1: the
// McRegion kind for the data values McRegion has, and for a newer one the
// kind of an older data value of the same appearance (a log lying on its
// side). Id 95 was the locked chest in McRegion and is stained glass since.
int mcRegionCell(int id, int data, uint16_t appearance) {
    if (id > kLastMcRegionId || id == 95 || !builtIn[id]) return -1;
    if (!newSinceMcRegion(id, data)) return mcRegionKind(id, data);
    for (int d = 0; d < 16; ++d)
        if (!newSinceMcRegion(id, d) && appearanceOf(id, d) == appearance) return mcRegionKind(id, d);
    return -1;
}

// The squared distance of two colours.
int distance(const uint8_t* a, const uint8_t* b) {
    const int dr = a[PRED] - b[PRED], dg = a[PGREEN] - b[PGREEN], db = a[PBLUE] - b[PBLUE];
    return dr * dr + dg * dg + db * db;
}

// The cell value already in use whose colour lies nearest to entry among
// those of the same shape and opacity; 0 (air) when there is none.
uint8_t nearestCell(const std::array<uint8_t, 8>& entry, BlockShape shape) {
    int best = INT_MAX;
    uint8_t cell = 0;
    for (int v = 1; v < 256; ++v) {
        const uint8_t* c = colors[v];
        if (c[PALPHA] == 0 || g_CellShapes[v] != shape || (c[PALPHA] == 255) != (entry[PALPHA] == 255))
            continue;
        const int d = distance(c, entry.data());
        if (d < best) {
            best = d;
            cell = uint8_t(v);
        }
    }
    return cell;
}

// The cell value of an appearance, given one when it has none.
// REQUIRES: slotsMutex held.
uint8_t cellOfAppearance(uint16_t appearance) {
    int& cell = appearanceCell[appearance];
    if (cell >= 0) return uint8_t(cell);
    const std::array<uint8_t, 8>& entry = g_AppearanceColors[appearance];
    const BlockShape shape = kAppearanceRows[appearance].shape;
    if (freeCells.empty()) {
        ++sharedAppearances;
        cell = nearestCell(entry, shape);
        return uint8_t(cell);
    }
    cell = freeCells.back();
    freeCells.pop_back();
    for (int i = 0; i < 8; ++i) colors[cell][i] = entry[size_t(i)];
    g_CellShapes[size_t(cell)] = shape;
    const TintKind tint = tintKindOf(kAppearanceRows[appearance].name);
    if (tint != TintKind::kNone) tinted.push_back(CellTint{uint8_t(cell), tint});
    return uint8_t(cell);
}

}  // namespace

void resetBlockSlots() {
    std::lock_guard<std::mutex> lock(slotsMutex);
    for (auto& e : g_NumericCells) e.store(0, std::memory_order_relaxed);
    appearanceCell.assign(kAppearanceCount, -1);
    sharedAppearances = 0;
    tinted.clear();
    freeCells.clear();
    g_CellShapes = kBlockShapes;
    // Taken from the back: the values above McRegion's ids first, then
    // the unused ones among them, then 255.
    if (!builtIn[255]) freeCells.push_back(255);
    for (int v = 1; v < kFirstDerivedKind; ++v)
        if (v > kLastMcRegionId || !builtIn[v]) freeCells.push_back(uint8_t(v));
}

uint16_t resolveNumericCell(uint32_t key) {
    std::lock_guard<std::mutex> lock(slotsMutex);
    const uint16_t known = g_NumericCells[key].load(std::memory_order_relaxed);
    if ((known & kCellResolved) != 0) return known;
    const int id = int(key >> 4), data = int(key & 15);
    uint16_t v = kCellResolved | kCellUnknown;
    const ColorPlace place = colorPlaceOf(id, data);
    if (id == block::kAir)
        v = kCellResolved;
    else if (place.kind == ColorPlace::kCell)
        v = uint16_t(kCellResolved | place.index);
    else if (place.kind == ColorPlace::kAppearance)
        v = uint16_t(kCellResolved | cellOfAppearance(uint16_t(place.index)));
    g_NumericCells[key].store(v, std::memory_order_release);
    return v;
}

ColorPlace colorPlaceOf(int id, int data) {
    ColorPlace place;
    if (id < 0 || id > 255 || data < 0 || data > 15) return place;
    const uint16_t appearance = appearanceOf(id, data);
    if (appearance == kNoAppearance) return place;
    const int cell = mcRegionCell(id, data, appearance);
    place.kind = cell >= 0 ? ColorPlace::kCell : ColorPlace::kAppearance;
    place.index = cell >= 0 ? cell : appearance;
    return place;
}

const std::vector<CellTint>& tintedCells() { return tinted; }

int sharedCellAppearances() {
    std::lock_guard<std::mutex> lock(slotsMutex);
    return sharedAppearances;
}
