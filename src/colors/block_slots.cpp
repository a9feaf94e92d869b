#include "colors/block_slots.h"

#include <algorithm>
#include <array>
#include <climits>
#include <mutex>
#include <vector>

#include "colors/block_appearances.h"
#include "colors/block_ids.h"
#include "colors/colors.h"
#include "colors/mcregion_kinds.h"
#include "output/block_shapes.h"

std::atomic<uint16_t> g_NumericCells[4096 * 16 + 1];
std::atomic<uint8_t> g_PlainIds[32];

namespace {

// The highest id that McRegion worlds have, and the first cell value of the
// kinds the McRegion decoder derives from data values.
constexpr int kLastMcRegionId = block::kDragonEgg;
constexpr int kFirstDerivedKind = block::kSpruceLeaves;

std::mutex slotsMutex;
// The looked-up cell entry of every appearance; 0 until first looked up.
std::atomic<uint16_t> appearanceEntries[kAppearanceCount];
// The cell value of every appearance of the numeric table, -1 for none yet.
std::vector<int> appearanceCell;
// Cell values not yet given to an appearance, taken from the back.
std::vector<uint8_t> freeCells;
// The values given to appearances, with how they are drawn.
struct GivenCell {
    uint8_t cell;
    BlockShape shape;
    TintKind tint;
};
std::vector<GivenCell> given;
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
// The McRegion kinds' values that an appearance is drawn with (claimed),
// and those handed to other appearances since none had claimed them
// (reclaimed): a block-state world has few of McRegion's kinds, and a
// numeric block of a reclaimed kind then takes a value of its own.
std::array<bool, 256> claimed{};
std::array<bool, 256> reclaimed{};
// The colour entry each reclaimed kind had, and the value it is drawn with
// since (-1: none yet).
std::array<std::array<uint8_t, 8>, 256> kindEntry{};
std::array<int, 256> movedKind{};
// Whether the drawing or the decoders treat a cell value by its id (air,
// grass, water, torches, the biome-tinted kinds, the kinds data values
// split): such a value keeps its kind.
bool treatedById(int v) {
    switch (v) {
        case block::kAir:
        case block::kGrass:
        case block::kDirt:
        case block::kWaterFlowing:
        case block::kWater:
        case block::kLavaFlowing:
        case block::kLava:
        case block::kLog:
        case block::kLeaves:
        case block::kTallGrass:
        case block::kWool:
        case block::kDoubleStep:
        case block::kStep:
        case block::kTorch:
        case block::kSnow:
        case block::kPumpkinStem:
        case block::kMelonStem:
        case block::kVines:
        case block::kLilyPad:
        case block::kSpruceLeaves:
        case block::kBirchLeaves: return true;
        default: return false;
    }
}
// A McRegion kind's value that no appearance has claimed, marked
// reclaimed; -1 when there is none.
int reclaimCell() {
    for (int v = 1; v < 255; ++v)
        if (builtIn[size_t(v)] && !claimed[size_t(v)] && !reclaimed[size_t(v)] && !treatedById(v)) {
            reclaimed[size_t(v)] = true;
            for (int i = 0; i < 8; ++i) kindEntry[size_t(v)][size_t(i)] = colors[v][i];
            return v;
        }
    return -1;
}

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

// A cell value for blocks drawn with entry, shape and tint: one already
// given to blocks drawn alike (the stairs and the planks of one wood: the
// values are few, and the picture is the same), else a free one, else the
// value of the nearest colour (counted).
// REQUIRES: slotsMutex held.
uint8_t giveCell(const std::array<uint8_t, 8>& entry, BlockShape shape, TintKind tint) {
    for (const GivenCell& g : given)
        if (g.shape == shape && g.tint == tint && std::equal(entry.begin(), entry.end(), colors[g.cell]))
            return g.cell;
    if (freeCells.empty()) {
        const int v = reclaimCell();
        if (v >= 0) freeCells.push_back(uint8_t(v));
    }
    if (freeCells.empty()) {
        ++sharedAppearances;
        return nearestCell(entry, shape);
    }
    const uint8_t cell = freeCells.back();
    freeCells.pop_back();
    for (int i = 0; i < 8; ++i) colors[cell][i] = entry[size_t(i)];
    g_CellShapes[size_t(cell)] = shape;
    given.push_back(GivenCell{cell, shape, tint});
    if (tint != TintKind::kNone) tinted.push_back(CellTint{cell, tint});
    return cell;
}

// The cell value of an appearance, given one when it has none.
// REQUIRES: slotsMutex held.
uint8_t cellOfAppearance(uint16_t appearance) {
    int& cell = appearanceCell[appearance];
    if (cell < 0)
        cell = giveCell(g_AppearanceColors[appearance], kAppearanceRows[appearance].shape,
                        tintKindOf(kAppearanceRows[appearance].name));
    return uint8_t(cell);
}

// The cell value that draws McRegion kind v after its own value went to
// another appearance: one with the kind's colour and shape, so that the
// picture does not depend on which block the run met first.
// REQUIRES: slotsMutex held; reclaimed[v].
uint8_t cellOfMovedKind(int v) {
    int& cell = movedKind[size_t(v)];
    if (cell < 0) cell = giveCell(kindEntry[size_t(v)], kBlockShapes[size_t(v)], TintKind::kNone);
    return uint8_t(cell);
}

}  // namespace

void resetBlockSlots() {
    std::lock_guard<std::mutex> lock(slotsMutex);
    for (auto& e : g_NumericCells) e.store(0, std::memory_order_relaxed);
    for (auto& e : g_PlainIds) e.store(0, std::memory_order_relaxed);
    for (auto& e : appearanceEntries) e.store(0, std::memory_order_relaxed);
    appearanceCell.assign(kAppearanceCount, -1);
    sharedAppearances = 0;
    tinted.clear();
    given.clear();
    claimed.fill(false);
    reclaimed.fill(false);
    movedKind.fill(-1);
    freeCells.clear();
    g_CellShapes = kBlockShapes;
    // Taken from the back: the values above McRegion's ids first, then
    // the unused ones among them, then 255.
    if (!builtIn[255]) freeCells.push_back(255);
    for (int v = 1; v < kFirstDerivedKind; ++v)
        if (v > kLastMcRegionId || !builtIn[v]) freeCells.push_back(uint8_t(v));
}

namespace {

// The cell entry of Anvil block (id, data), its appearance given a cell
// value when it has none.
// REQUIRES: slotsMutex held.
uint16_t numericEntry(int id, int data) {
    const ColorPlace place = colorPlaceOf(id, data);
    if (id == block::kAir) return kCellResolved;
    if (place.kind == ColorPlace::kCell && !reclaimed[size_t(place.index)]) {
        claimed[size_t(place.index)] = true;
        return uint16_t(kCellResolved | place.index);
    }
    if (place.kind == ColorPlace::kCell) return uint16_t(kCellResolved | cellOfMovedKind(place.index));
    if (place.kind == ColorPlace::kAppearance)
        return uint16_t(kCellResolved | cellOfAppearance(uint16_t(place.index)));
    return kCellResolved | kCellUnknown;
}

}  // namespace

uint16_t resolveNumericCell(uint32_t key) {
    std::lock_guard<std::mutex> lock(slotsMutex);
    const uint16_t known = g_NumericCells[key].load(std::memory_order_relaxed);
    if ((known & kCellResolved) != 0) return known;
    const uint16_t v = numericEntry(int(key >> 4), int(key & 15));
    g_NumericCells[key].store(v, std::memory_order_release);
    return v;
}

namespace {

// The id:data (id << 4 | data) whose cell the named states of an appearance
// share, -1 for the appearances of named blocks only: the first id:data of
// the appearance that is drawn as a McRegion kind of the appearance's own
// shape (the dead bush, not the tall grass that 1.12 also draws as one),
// else its first id:data.
int numericKeyOf(uint16_t appearance) {
    static const std::vector<int> keys = [] {
        std::vector<int> first(kAppearanceCount, -1), shaped(kAppearanceCount, -1);
        for (int id = 0; id < 256; ++id) {
            for (int data = 0; data < 16; ++data) {
                const uint16_t a = kNumericAppearance[id][data];
                if (a == kNoAppearance) continue;
                if (first[a] < 0) first[a] = id << 4 | data;
                const ColorPlace place = colorPlaceOf(id, data);
                if (shaped[a] < 0 && place.kind == ColorPlace::kCell &&
                    kBlockShapes[size_t(place.index)] == kAppearanceRows[a].shape)
                    shaped[a] = id << 4 | data;
            }
        }
        for (size_t a = 0; a < first.size(); ++a)
            if (shaped[a] >= 0) first[a] = shaped[a];
        return first;
    }();
    return keys[appearance];
}

}  // namespace

uint16_t appearanceCellEntry(uint16_t appearance) {
    const uint16_t known = appearanceEntries[appearance].load(std::memory_order_acquire);
    if ((known & kCellResolved) != 0) return known;
    std::lock_guard<std::mutex> lock(slotsMutex);
    uint16_t v = appearanceEntries[appearance].load(std::memory_order_relaxed);
    if ((v & kCellResolved) != 0) return v;
    const int key = numericKeyOf(appearance);
    v = key >= 0 ? numericEntry(key >> 4, key & 15) : uint16_t(kCellResolved | cellOfAppearance(appearance));
    appearanceEntries[appearance].store(v, std::memory_order_release);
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
