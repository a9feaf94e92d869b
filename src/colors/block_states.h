// The look of the named block states of Minecraft 1.13-1.21 ("oak_slab" with
// type=top): each name's key, the properties that change how the block looks
// from above, and the appearance (colors/block_appearances.h) of every
// combination of their values. The tables are generated with the appearance
// table; a block 1.12 had shares the appearance of its id:data. Names the
// table does not know (newer versions, mods) are drawn as the family their
// name shows, where it shows one.
#ifndef VORLITH_COLORS_BLOCK_STATES_H
#define VORLITH_COLORS_BLOCK_STATES_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "colors/block_appearances.h"
#include "colors/state_property.h"

// A property of a block's key: its name, its values (kStateValues from
// firstValue on) and the index of the value a state without it has.
struct StateKeyProperty {
    const char* name;
    uint16_t firstValue;
    uint8_t valueCount;
    uint8_t defaultValue;
};

// A block name, its key properties (kBlockKeyProperties from firstProperty
// on) and the appearances of their combinations (kStateAppearances from
// firstAppearance on, the first property's value changing fastest).
struct BlockStateEntry {
    const char* name;  // without "minecraft:"
    uint16_t firstAppearance;
    uint16_t firstProperty;
    uint8_t propertyCount;
};

extern const char* const kStateValues[];
extern const StateKeyProperty kStateKeyProperties[];
extern const uint8_t kBlockKeyProperties[];
extern const uint16_t kStateAppearances[];
// Every block name, sorted.
extern const BlockStateEntry kBlockStates[kBlockStateCount];

// Returns the appearance of a block state (name with or without a
// namespace, its properties in any order; properties outside the key are
// ignored, missing ones take the default), a known block's family for an
// unknown name that shows one, or kNoAppearance.
uint16_t blockStateAppearance(std::string_view name, const StateProperty* props, size_t count);

// Returns the cell entry of a block state as numericCell gives it: the
// value in the low byte with kCellResolved, and kCellUnknown for a block
// not drawn for want of a colour; air (and cave and void air) is cell 0.
// Safe to call from many threads at once.
uint16_t blockStateCell(std::string_view name, const StateProperty* props, size_t count);

#endif
