#include "colors/biome_tints.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "colors/biome_table.h"

namespace {

// Biomes whose colours the game fixes instead of taking them from the maps.
enum class BiomeKind { kMapped, kSwamp, kMangroveSwamp, kRoofedForest, kMesa, kCherryGrove, kPaleGarden };

// By name, the same in both id spaces: 1.12's names are those of 1.13, and
// a biome that 1.18 renamed is listed under both names.
BiomeKind kindOf(const char* name) {
    struct Entry {
        const char* name;
        BiomeKind kind;
    };
    static const Entry kEntries[] = {
        {"swamp", BiomeKind::kSwamp},
        {"swamp_hills", BiomeKind::kSwamp},
        {"mangrove_swamp", BiomeKind::kMangroveSwamp},
        {"dark_forest", BiomeKind::kRoofedForest},
        {"dark_forest_hills", BiomeKind::kRoofedForest},
        {"badlands", BiomeKind::kMesa},
        {"wooded_badlands_plateau", BiomeKind::kMesa},
        {"wooded_badlands", BiomeKind::kMesa},
        {"badlands_plateau", BiomeKind::kMesa},
        {"eroded_badlands", BiomeKind::kMesa},
        {"modified_wooded_badlands_plateau", BiomeKind::kMesa},
        {"modified_badlands_plateau", BiomeKind::kMesa},
        {"cherry_grove", BiomeKind::kCherryGrove},
        {"pale_garden", BiomeKind::kPaleGarden},
    };
    for (const Entry& e : kEntries)
        if (strcmp(name, e.name) == 0) return e.kind;
    return BiomeKind::kMapped;
}

constexpr uint32_t kSwampColor = 0x6A7039;
constexpr uint32_t kMangroveSwampFoliage = 0x8DB127;
constexpr uint32_t kSwampWater1_12 = 0xE0FFAE;
constexpr uint32_t kRoofedForestGreen = 0x28340A;
constexpr uint32_t kMesaGrass = 0x90814D;
constexpr uint32_t kMesaFoliage = 0x9E814D;
constexpr uint32_t kCherryGroveColor = 0xB6DB61;
constexpr uint32_t kPaleGardenGrass = 0x778272;
constexpr uint32_t kPaleGardenFoliage = 0x878D76;
constexpr uint32_t kSpruceLeaves = 0x619961;
constexpr uint32_t kBirchLeaves = 0x80A755;
constexpr uint32_t kMangroveLeaves = 0x92C648;
constexpr uint32_t kPlainWater1_12 = 0xFFFFFF;
constexpr uint32_t kDefaultWater = 0x3F76E4;

TintColor colorOf(uint32_t rgb) { return {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)}; }

// A fixed colour 0xRRGGBB, every channel times shade / 255 as the maps are.
TintColor shaded(uint32_t rgb, int shade) {
    return {uint8_t(((rgb >> 16) & 255) * shade / 255), uint8_t(((rgb >> 8) & 255) * shade / 255),
            uint8_t((rgb & 255) * shade / 255)};
}

TintColor pixelOf(const uint8_t* map, int depth, MapPixel p) {
    const uint8_t* c = map + (size_t(p.y) * 256 + p.x) * depth;
    return {c[0], c[1], c[2]};
}

// The game's roofed-forest grass, ((c & 0xFEFEFE) + green) >> 1, channel by
// channel. That is the same: a channel's sum has 9 bits, its carry lands on
// the next channel's low bit, which both terms keep clear, and the shift
// moves it back into the channel as its top bit.
TintColor roofed(TintColor c, TintColor green) {
    return {uint8_t(((c.r & 0xFE) + green.r) >> 1), uint8_t(((c.g & 0xFE) + green.g) >> 1),
            uint8_t(((c.b & 0xFE) + green.b) >> 1)};
}

// The grass colour of a biome from one grass map (grass or tall grass).
TintColor grassOf(BiomeKind kind, const uint8_t* map, int depth, int shade, MapPixel p) {
    switch (kind) {
        case BiomeKind::kSwamp:
        case BiomeKind::kMangroveSwamp: return shaded(kSwampColor, shade);
        case BiomeKind::kMesa: return shaded(kMesaGrass, shade);
        case BiomeKind::kCherryGrove: return shaded(kCherryGroveColor, shade);
        case BiomeKind::kPaleGarden: return shaded(kPaleGardenGrass, shade);
        case BiomeKind::kRoofedForest:
            return roofed(pixelOf(map, depth, p), shaded(kRoofedForestGreen, shade));
        case BiomeKind::kMapped: break;
    }
    return pixelOf(map, depth, p);
}

TintColor foliageOf(BiomeKind kind, const BiomeColorMaps& maps, MapPixel p) {
    switch (kind) {
        case BiomeKind::kSwamp: return shaded(kSwampColor, maps.foliageShade);
        case BiomeKind::kMangroveSwamp: return shaded(kMangroveSwampFoliage, maps.foliageShade);
        case BiomeKind::kMesa: return shaded(kMesaFoliage, maps.foliageShade);
        case BiomeKind::kCherryGrove: return shaded(kCherryGroveColor, maps.foliageShade);
        case BiomeKind::kPaleGarden: return shaded(kPaleGardenFoliage, maps.foliageShade);
        case BiomeKind::kRoofedForest:
        case BiomeKind::kMapped: break;
    }
    return pixelOf(maps.foliage, maps.foliageDepth, p);
}

// floor(v), for a v that stands for a decimal of at most four places. The
// float rows hold two-place decimals only approximately (1 - 0.8f is
// 0.19999999, and 255 times that falls short of 51): their error stays
// below 1e-4 here, while 255 times a four-place decimal is either whole or
// at least 0.0005 from a whole number. So the small lift gives the floor of
// the decimal itself. (The game floors its floats as they are and so takes
// the column next to it, x 50 for plains; on a smooth map that is the same
// colour to the eye.)
int decimalFloor(double v) { return int(std::floor(v + 1e-4)); }

}  // namespace

MapPixel colorMapPixel(float temperature, float rainfall) {
    const double t = std::clamp(double(temperature), 0.0, 1.0);
    const double r = std::clamp(double(rainfall), 0.0, 1.0) * t;
    return {decimalFloor((1 - t) * 255), decimalFloor((1 - r) * 255)};
}

TintColor tintWater(const BiomeTints& tints, int id, TintColor base) {
    const TintColor& m = tints.water[id];
    const TintColor& d = tints.waterBase;
    const auto times = [](int channel, int numerator, int denominator) {
        return uint8_t(std::min(255, channel * numerator / denominator));
    };
    return {times(base.r, m.r, d.r), times(base.g, m.g, d.g), times(base.b, m.b, d.b)};
}

void fillBiomeTints(const BiomeColorMaps& maps, BiomeTintRule rule, BiomeTints& tints) {
    memset(&tints, 0, sizeof tints);
    const bool upTo1_12 = rule == BiomeTintRule::kUpTo1_12;
    const BiomeRow* rows = upTo1_12 ? kBiomes1_12 : kBiomes;
    const size_t count = upTo1_12 ? kBiomes1_12Count : kBiomesCount;
    tints.waterBase = colorOf(upTo1_12 ? kPlainWater1_12 : kDefaultWater);
    for (size_t i = 0; i < count; ++i) {
        const BiomeRow& row = rows[i];
        const int id = row.id;
        const BiomeKind kind = kindOf(row.name);
        const MapPixel p = colorMapPixel(row.temperature, row.rainfall);
        tints.known[id] = true;
        tints.grass[id] = grassOf(kind, maps.grass, maps.grassDepth, maps.grassShade, p);
        tints.tallGrass[id] = grassOf(kind, maps.tallGrass, maps.grassDepth, maps.tallGrassShade, p);
        tints.foliage[id] = foliageOf(kind, maps, p);
        tints.spruceLeaves[id] = shaded(kSpruceLeaves, maps.foliageShade);
        tints.birchLeaves[id] = shaded(kBirchLeaves, maps.foliageShade);
        tints.mangroveLeaves[id] = shaded(kMangroveLeaves, maps.foliageShade);
        if (upTo1_12)
            tints.water[id] = colorOf(kind == BiomeKind::kSwamp ? kSwampWater1_12 : kPlainWater1_12);
        else
            tints.water[id] = colorOf(row.water);
    }
}
