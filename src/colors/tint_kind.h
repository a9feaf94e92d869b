// Which blocks take the colour of their biome, and how.
#ifndef VORLITH_COLORS_TINT_KIND_H
#define VORLITH_COLORS_TINT_KIND_H

#include <cstdint>
#include <string>

enum class TintKind : uint8_t {
    kNone,
    kGrass,         // the grass colour: grass, vines, lily pads
    kTallGrass,     // the tall-grass colour: tall grass, ferns, stems
    kFoliage,       // the foliage colour: oak, jungle, acacia and dark oak leaves
    kSpruceLeaves,  // fixed colours, shaded like the foliage
    kBirchLeaves,
    kMangroveLeaves,
    kWater,  // the block's colour times the biome's water multiplier
};

// Returns the tint of a block by its name ("oak_leaves", with or without
// "minecraft:" and a [state]), by the names of 1.13 to 1.21; kNone for
// blocks that keep their colour (the leaves the game leaves untinted,
// cherry, azalea and pale oak, among them).
TintKind tintKindOf(const std::string& name);

#endif
