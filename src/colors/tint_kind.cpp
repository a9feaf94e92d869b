#include "colors/tint_kind.h"

#include <cstring>

TintKind tintKindOf(const std::string& fullName) {
    const std::string name = fullName.substr(0, fullName.find('['));
    struct Entry {
        const char* name;
        TintKind kind;
    };
    static const Entry kEntries[] = {
        {"minecraft:grass_block", TintKind::kGrass},
        {"minecraft:vine", TintKind::kGrass},
        {"minecraft:lily_pad", TintKind::kGrass},
        {"minecraft:grass", TintKind::kTallGrass},
        {"minecraft:short_grass", TintKind::kTallGrass},
        {"minecraft:fern", TintKind::kTallGrass},
        {"minecraft:tall_grass", TintKind::kTallGrass},
        {"minecraft:large_fern", TintKind::kTallGrass},
        {"minecraft:pumpkin_stem", TintKind::kTallGrass},
        {"minecraft:melon_stem", TintKind::kTallGrass},
        {"minecraft:attached_pumpkin_stem", TintKind::kTallGrass},
        {"minecraft:attached_melon_stem", TintKind::kTallGrass},
        {"minecraft:oak_leaves", TintKind::kFoliage},
        {"minecraft:jungle_leaves", TintKind::kFoliage},
        {"minecraft:acacia_leaves", TintKind::kFoliage},
        {"minecraft:dark_oak_leaves", TintKind::kFoliage},
        {"minecraft:spruce_leaves", TintKind::kSpruceLeaves},
        {"minecraft:birch_leaves", TintKind::kBirchLeaves},
        {"minecraft:water", TintKind::kWater},
    };
    for (const Entry& e : kEntries)
        if (name == e.name) return e.kind;
    return TintKind::kNone;
}
