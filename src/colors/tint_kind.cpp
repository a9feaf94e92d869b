/*
 * Reduces a block name to its bare form and looks it up in a fixed table, so
 * "minecraft:oak_leaves[distance=1]" becomes "oak_leaves" and gives kFoliage.
 */
#include "colors/tint_kind.h"

TintKind tintKindOf(const std::string& fullName) {
    // Without a '[' find returns npos, and substr then keeps the whole name.
    std::string name = fullName.substr(0, fullName.find('['));
    // Names shorter than the ten-character prefix just compare unequal; another namespace stays on
    // and so matches no entry.
    if (name.compare(0, 10, "minecraft:") == 0) name.erase(0, 10);
    struct Entry {
        const char* name;
        TintKind kind;
    };
    static const Entry kEntries[] = {
        {"grass_block", TintKind::kGrass},
        {"vine", TintKind::kGrass},
        {"lily_pad", TintKind::kGrass},
        {"grass", TintKind::kTallGrass},
        {"short_grass", TintKind::kTallGrass},
        {"fern", TintKind::kTallGrass},
        {"tall_grass", TintKind::kTallGrass},
        {"large_fern", TintKind::kTallGrass},
        {"pumpkin_stem", TintKind::kTallGrass},
        {"melon_stem", TintKind::kTallGrass},
        {"attached_pumpkin_stem", TintKind::kTallGrass},
        {"attached_melon_stem", TintKind::kTallGrass},
        {"oak_leaves", TintKind::kFoliage},
        {"jungle_leaves", TintKind::kFoliage},
        {"acacia_leaves", TintKind::kFoliage},
        {"dark_oak_leaves", TintKind::kFoliage},
        {"spruce_leaves", TintKind::kSpruceLeaves},
        {"birch_leaves", TintKind::kBirchLeaves},
        {"mangrove_leaves", TintKind::kMangroveLeaves},
        {"water", TintKind::kWater},
        {"bubble_column", TintKind::kWater},
    };
    // Whole names must match, so "tall_grass" never hits "grass" and the order of entries is free.
    for (const Entry& e : kEntries)
        if (name == e.name) return e.kind;
    return TintKind::kNone;
}
