// The per-biome tint tables, the 1.12 biome rows they come from, the
// built-in colour maps and the game's colour-map file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "colors/biome_colors.h"
#include "colors/biome_state.h"
#include "colors/biome_table.h"
#include "colors/biome_tints.h"
#include "colors/colors.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

using Rgb = std::vector<int>;

Rgb rgb(TintColor c) { return {c.r, c.g, c.b}; }
Rgb rgbAt(const uint8_t* map, int depth, int x, int y) {
    const uint8_t* p = map + (size_t(y) * 256 + x) * depth;
    return {p[0], p[1], p[2]};
}

// Maps whose pixel (x, y) is the colour (x, y, blue): every biome's colour
// tells the pixel it was taken from. Shaded as after a load with the
// built-in table (grass 123, tall grass 142, leaves 109).
struct CoordinateMaps {
    std::vector<uint8_t> grass = map(4, 7), tallGrass = map(4, 8), foliage = map(3, 9);
    BiomeColorMaps maps() const {
        BiomeColorMaps m;
        m.grass = grass.data();
        m.tallGrass = tallGrass.data();
        m.foliage = foliage.data();
        m.grassDepth = 4;
        m.foliageDepth = 3;
        m.grassShade = 123;
        m.tallGrassShade = 142;
        m.foliageShade = 109;
        return m;
    }
    static std::vector<uint8_t> map(int depth, uint8_t blue) {
        std::vector<uint8_t> px(size_t(65536) * depth, 200);
        for (int v = 0; v < 65536; ++v) {
            px[size_t(v) * depth] = uint8_t(v & 255);
            px[size_t(v) * depth + 1] = uint8_t(v >> 8);
            px[size_t(v) * depth + 2] = blue;
        }
        return px;
    }
};

BiomeTints tintsOf(const BiomeColorMaps& maps) {
    BiomeTints tints;
    memset(&tints, 0xAB, sizeof tints);  // whatever was there before
    fillBiomeTints(maps, tints);
    return tints;
}

}  // namespace

TEST(BiomeTable, HoldsEvery112BiomeAndNoOther) {
    ASSERT_EQ(kBiomes1_12Count, 62u);
    int count = 0;
    for (int id = 0; id < 256; ++id) {
        const BiomeRow* row = findBiome1_12(id);
        const bool expected = id <= 39 || id == 127 || (id >= 129 && id <= 134) || id == 140 || id == 149 ||
                              id == 151 || (id >= 155 && id <= 158) || (id >= 160 && id <= 167);
        EXPECT_EQ(row != nullptr, expected) << id;
        if (row != nullptr) {
            EXPECT_EQ(row->id, id);
            ++count;
        }
    }
    EXPECT_EQ(count, 62);
    EXPECT_STREQ(findBiome1_12(1)->name, "plains");
    EXPECT_STREQ(findBiome1_12(167)->name, "modified_badlands_plateau");
}

TEST(BiomeTints, BiomesTakeThePixelOfTheirTemperatureAndRainfall) {
    const struct {
        int id;
        float temperature, rainfall;
        int x, y;
    } cases[] = {
        {1, 0.8f, 0.4f, 51, 173},     // plains: 0.2 * 255 is 51 exactly, though 1 - 0.8f is not 0.2
        {2, 2.0f, 0.0f, 0, 255},      // desert: temperature clamps to 1
        {30, -0.5f, 0.4f, 255, 255},  // cold taiga: temperature clamps to 0, so rainfall counts 0
        {5, 0.25f, 0.8f, 191, 204},   // taiga: 0.8 * 255 is 204 exactly
        {4, 0.7f, 0.8f, 76, 112},     // forest
        {21, 0.95f, 0.9f, 12, 36},    // jungle
        {0, 0.5f, 0.5f, 127, 191},    // ocean
        {14, 0.9f, 1.0f, 25, 25},     // mushroom island
        {35, 1.2f, 0.0f, 0, 255},     // savanna
        {163, 1.1f, 0.0f, 0, 255},    // shattered savanna
    };
    const CoordinateMaps maps;
    const BiomeTints tints = tintsOf(maps.maps());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const BiomeRow* row = findBiome1_12(c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->temperature, c.temperature);
        EXPECT_EQ(row->rainfall, c.rainfall);
        const MapPixel p = colorMapPixel(row->temperature, row->rainfall);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_TRUE(tints.known[c.id]);
        EXPECT_EQ(rgb(tints.grass[c.id]), (Rgb{c.x, c.y, 7}));
        EXPECT_EQ(rgb(tints.tallGrass[c.id]), (Rgb{c.x, c.y, 8}));
        EXPECT_EQ(rgb(tints.foliage[c.id]), (Rgb{c.x, c.y, 9}));
        EXPECT_EQ(rgb(tints.water[c.id]), (Rgb{255, 255, 255}));
    }
}

TEST(BiomeTints, IdsWithoutABiomeGetNoTint) {
    const CoordinateMaps maps;
    const BiomeTints tints = tintsOf(maps.maps());
    for (int id : {255, 200, 128, 40, 135, 168}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(tints.known[id]);
        for (const TintColor* table : {tints.grass, tints.tallGrass, tints.foliage, tints.spruceLeaves,
                                       tints.birchLeaves, tints.water})
            EXPECT_EQ(rgb(table[id]), (Rgb{0, 0, 0}));
    }
    int known = 0;
    for (int id = 0; id < 256; ++id) known += tints.known[id];
    EXPECT_EQ(known, 62);
}

TEST(BiomeTints, FixedColoursOfTheGameAreShadedLikeTheirMaps) {
    const CoordinateMaps maps;
    const BiomeTints tints = tintsOf(maps.maps());
    // 0x6A7039 times 123, 142 and 109 / 255; swamp water 0xE0FFAE unshaded.
    for (int id : {6, 134}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(rgb(tints.grass[id]), (Rgb{51, 54, 27}));
        EXPECT_EQ(rgb(tints.tallGrass[id]), (Rgb{59, 62, 31}));
        EXPECT_EQ(rgb(tints.foliage[id]), (Rgb{45, 47, 24}));
        EXPECT_EQ(rgb(tints.water[id]), (Rgb{0xE0, 0xFF, 0xAE}));
    }
    // Roofed forest: the forest's pixel (76, 112) averaged with the shaded
    // 0x28340A; its leaves keep the map colour.
    for (int id : {29, 157}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(rgb(tints.grass[id]), (Rgb{47, 68, 5}));
        EXPECT_EQ(rgb(tints.tallGrass[id]), (Rgb{49, 70, 6}));
        EXPECT_EQ(rgb(tints.foliage[id]), (Rgb{76, 112, 9}));
        EXPECT_EQ(rgb(tints.water[id]), (Rgb{255, 255, 255}));
    }
    // Mesa: grass 0x90814D, foliage 0x9E814D.
    for (int id : {37, 38, 39, 165, 166, 167}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(rgb(tints.grass[id]), (Rgb{69, 62, 37}));
        EXPECT_EQ(rgb(tints.tallGrass[id]), (Rgb{80, 71, 42}));
        EXPECT_EQ(rgb(tints.foliage[id]), (Rgb{67, 55, 32}));
    }
    // Spruce 0x619961 and birch 0x80A755 in every biome.
    for (const BiomeRow* row = kBiomes1_12; row != kBiomes1_12 + kBiomes1_12Count; ++row) {
        SCOPED_TRACE(int(row->id));
        EXPECT_EQ(rgb(tints.spruceLeaves[row->id]), (Rgb{41, 65, 41}));
        EXPECT_EQ(rgb(tints.birchLeaves[row->id]), (Rgb{54, 71, 36}));
    }
}

TEST(BiomeTints, RoofedForestGrassIsTheGamesPackedFormula) {
    // Unshaded white maps: ((0xFFFFFF & 0xFEFEFE) + 0x28340A) >> 1, whose
    // channel sums all carry.
    const std::vector<uint8_t> white(size_t(65536) * 3, 255);
    BiomeColorMaps maps;
    maps.grass = maps.tallGrass = maps.foliage = white.data();
    maps.grassDepth = maps.foliageDepth = 3;
    maps.grassShade = maps.tallGrassShade = maps.foliageShade = 255;
    const BiomeTints tints = tintsOf(maps);
    EXPECT_EQ(rgb(tints.grass[29]), (Rgb{0x93, 0x99, 0x84}));
    EXPECT_EQ(rgb(tints.grass[6]), (Rgb{0x6A, 0x70, 0x39}));
    EXPECT_EQ(rgb(tints.spruceLeaves[1]), (Rgb{0x61, 0x99, 0x61}));
    EXPECT_EQ(rgb(tints.birchLeaves[1]), (Rgb{0x80, 0xA7, 0x55}));
}

class BuiltInBiomeColors : public tu::FreshGlobals<> {};

TEST_F(BuiltInBiomeColors, AreSmoothGradientsThroughTheirCornersShadedLikeLoadedMaps) {
    const std::string out = tu::capture([] { useBuiltInBiomeColors(); });
    EXPECT_EQ(out, "Note: no biome color maps found; using built-in ones.\n");
    const BiomeColorMaps maps = biomeColorMaps();
    ASSERT_EQ(maps.grass, g_Grasscolor);
    ASSERT_EQ(maps.tallGrass, g_TallGrasscolor);
    ASSERT_EQ(maps.foliage, g_Leafcolor);
    ASSERT_NE(maps.grass, nullptr);
    ASSERT_EQ(g_GrasscolorDepth, 3);
    ASSERT_EQ(g_FoliageDepth, 3);
    EXPECT_EQ(maps.grassShade, 123);
    EXPECT_EQ(maps.tallGrassShade, 142);
    EXPECT_EQ(maps.foliageShade, 109);

    // The corners: hot and wet, the unused one, hot and dry, cold; each
    // times 123 (grass), 142 (tall grass), 109 (foliage) / 255.
    const struct {
        int x, y;
        Rgb grass, tallGrass, foliage;
    } corners[] = {
        {0, 0, {34, 98, 24}, {39, 114, 28}, {11, 81, 0}},
        {255, 0, {46, 92, 53}, {53, 106, 61}, {25, 72, 29}},
        {0, 255, {92, 88, 41}, {106, 101, 47}, {74, 70, 17}},
        {255, 255, {61, 86, 72}, {71, 100, 84}, {41, 68, 52}},
    };
    for (const auto& c : corners) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(rgbAt(g_Grasscolor, 3, c.x, c.y), c.grass);
        EXPECT_EQ(rgbAt(g_TallGrasscolor, 3, c.x, c.y), c.tallGrass);
        EXPECT_EQ(rgbAt(g_Leafcolor, 3, c.x, c.y), c.foliage);
    }
    // Smooth: neighbours differ by at most one in every channel.
    for (const uint8_t* map : {g_Grasscolor, g_TallGrasscolor, g_Leafcolor}) {
        int worst = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int here = map[(y * 256 + x) * 3 + k];
                    if (x < 255) worst = std::max(worst, std::abs(here - map[(y * 256 + x + 1) * 3 + k]));
                    if (y < 255) worst = std::max(worst, std::abs(here - map[((y + 1) * 256 + x) * 3 + k]));
                }
        EXPECT_LE(worst, 1);
    }
    // Tinted blocks take the brightness of the first pixel, as with loaded maps.
    EXPECT_EQ(colors[2][BRIGHTNESS], uint8_t(colorBrightness(34, 98, 24) - 5));
    for (int id : {18, 231, 232}) EXPECT_EQ(colors[id][BRIGHTNESS], uint8_t(colorBrightness(11, 81, 0) - 5));

    // And they feed the tints: plains takes pixel (51, 173) of the gradient.
    const BiomeTints tints = tintsOf(maps);
    EXPECT_EQ(rgb(tints.grass[1]), rgbAt(g_Grasscolor, 3, 51, 173));
    EXPECT_EQ(rgb(tints.foliage[1]), rgbAt(g_Leafcolor, 3, 51, 173));
}

namespace {

// Writes a 256 x 256 RGB map of one colour.
void writeMap(const std::string& path, Rgb c) {
    std::vector<uint8_t> px(size_t(65536) * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(c[i % 3]);
    ASSERT_TRUE(tu::writePng(path, 256, 256, 2, px));
}

}  // namespace

class GameMapNames : public tu::FreshGlobals<> {};

TEST_F(GameMapNames, AreReadWhenTheOldNamesAreMissing) {
    // Every mix of the two names, and which file each map comes from. The
    // colours are 255 and 0 per file so that the shaded result tells them apart.
    const struct {
        const char* name;
        bool grassColor, grass, foliageColor, foliage;
        Rgb grassMap, foliageMap;  // after shading with 123 and 109
    } cases[] = {
        {"game names", false, true, false, true, {123, 0, 0}, {0, 109, 0}},
        {"both names", true, true, true, true, {123, 123, 123}, {109, 109, 109}},
        {"old grass, game foliage", true, false, false, true, {123, 123, 123}, {0, 109, 0}},
        {"game grass, old foliage", false, true, true, false, {123, 0, 0}, {109, 109, 109}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tu::resetGlobals();
        const std::string dir = wb::tempDir("gamenames");
        if (c.grassColor) writeMap(dir + "/grasscolor.png", {255, 255, 255});
        if (c.foliageColor) writeMap(dir + "/foliagecolor.png", {255, 255, 255});
        if (c.grass) writeMap(dir + "/grass.png", {255, 0, 0});
        if (c.foliage) writeMap(dir + "/foliage.png", {0, 255, 0});
        bool ok = false;
        const std::string out = tu::capture([&] { ok = loadBiomeColors(dir.c_str()); });
        ASSERT_TRUE(ok);
        EXPECT_EQ(out, "Loaded biome color maps from " + dir + "\n");
        EXPECT_EQ(rgbAt(g_Grasscolor, 3, 40, 200), c.grassMap);
        EXPECT_EQ(rgbAt(g_Leafcolor, 3, 40, 200), c.foliageMap);
        EXPECT_EQ(biomeColorMaps().grass, g_Grasscolor);
    }
}

TEST_F(GameMapNames, ABrokenGameFileIsNamedInTheFailure) {
    const std::string dir = wb::tempDir("badgame");
    wb::writeFile(dir + "/grass.png", std::vector<uint8_t>(64, 'x'));
    writeMap(dir + "/foliagecolor.png", {255, 255, 255});
    writeMap(dir + "/foliage.png", {0, 255, 0});
    bool ok = true;
    const std::string out = tu::capture([&] { ok = loadBiomeColors(dir.c_str()); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "Could not load " + dir + "/grass.png and " + dir +
                       "/foliagecolor.png: no valid PNG files. Biomes disabled.\n");
    EXPECT_EQ(biomeColorMaps().grass, nullptr);
    EXPECT_EQ(g_Leafcolor, nullptr);
}
