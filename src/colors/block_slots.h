// The cell values of the terrain for blocks of the numeric Anvil format.
//
// The terrain holds one byte per block. For chunk files and McRegion it is
// the block id itself, with the kinds the decoder derives from data values
// in 231 .. 254. An Anvil block (a 12-bit id and a data value) is drawn as
// the McRegion cell of the same block where McRegion has one that looks the
// same, so an old world looks the same in both formats; every other
// appearance gets one of the cell values McRegion leaves unused the first
// time the run meets it, and that value's colour and shape become the
// appearance's. Lookups run on the decoding workers side by side.
#ifndef VORLITH_COLORS_BLOCK_SLOTS_H
#define VORLITH_COLORS_BLOCK_SLOTS_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "colors/tint_kind.h"

// A looked-up cell: the value in the low byte, and these flags.
constexpr uint16_t kCellResolved = 0x8000;  // the entry has been looked up
constexpr uint16_t kCellUnknown = 0x4000;   // no colour for this block: drawn as air

// The looked-up cell of every id << 4 | data; 0 until first looked up.
// One entry more than there are keys, never looked up: reading the four
// bytes at the last key's entry (the decoder's gathers) stays inside.
extern std::atomic<uint16_t> g_NumericCells[4096 * 16 + 1];
// The ids below 256 whose entry with data 0 has been looked up and is the
// id itself, without a flag (a bit an id, the lowest bit of byte id / 8
// for id % 8 = 0): the decoder copies a column of these as it is. Cleared
// with the entries.
extern std::atomic<uint8_t> g_PlainIds[32];

// Starts the lookups of a run: no Anvil block or block state has a cell yet, and every cell
// value beyond the built-in kinds is free. Call once the colour table is
// final (after the colours file and textures are read), before any chunk
// is decoded.
void resetBlockSlots();

// Looks up and remembers the cell of key (id << 4 | data), giving its
// appearance a cell value when it has none yet.
// Returns the entry as g_NumericCells holds it from now on.
uint16_t resolveNumericCell(uint32_t key);

// REQUIRES: id < 4096, data < 16.
// Returns the cell entry of an Anvil block (value in the low byte, with
// kCellUnknown when it is not drawn).
inline uint16_t numericCell(uint32_t id, uint32_t data) {
    const uint32_t key = id << 4 | data;
    const uint16_t v = g_NumericCells[key].load(std::memory_order_relaxed);
    return (v & kCellResolved) != 0 ? v : resolveNumericCell(key);
}

// Returns the cell entry of an appearance (an index into kAppearanceRows),
// as numericCell gives it: for an appearance of 1.12, the entry of the first
// id:data that has it, and for every other one the cell value the
// appearance is given, shared with the numeric blocks of the same
// appearance. The named block states get their cells here.
uint16_t appearanceCellEntry(uint16_t appearance);

// A cell value whose block takes the colour of its biome.
struct CellTint {
    uint8_t cell;
    TintKind kind;
};
// Returns the cell values the run has given to tinted appearances.
// REQUIRES: no chunk is being decoded.
const std::vector<CellTint>& tintedCells();

// Where the colour of an Anvil block (id < 256, data < 16) is kept: the
// McRegion cell value it is drawn as (colors), or its appearance
// (g_AppearanceColors); neither for a block the table does not know.
struct ColorPlace {
    enum Kind { kNone, kCell, kAppearance } kind = kNone;
    int index = 0;
};
ColorPlace colorPlaceOf(int id, int data);

// Returns how many appearances of the run found no free cell value and are
// drawn with the value of the nearest-coloured appearance of their shape.
int sharedCellAppearances();

#endif
