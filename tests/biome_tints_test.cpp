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
#include "colors/block_ids.h"
#include "colors/colors.h"
#include "output/sprites.h"
#include "render/biome_tint.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

using Rgb = std::vector<int>;

// Widened to int so that colours compare with plain brace lists and print as numbers.
Rgb rgb(TintColor c) { return {c.r, c.g, c.b}; }
// Rows of 256 pixels: at depth 3, pixel (51, 173) starts at byte (173 * 256 + 51) * 3 = 133017. A
// fourth byte per pixel is ignored.
Rgb rgbAt(const uint8_t* map, int depth, int x, int y) {
    const uint8_t* p = map + (size_t(y) * 256 + x) * depth;
    return {p[0], p[1], p[2]};
}

// Maps whose pixel (x, y) is the colour (x, y, blue): every biome's colour
// tells the pixel it was taken from. Shaded as after a load with the
// built-in table (grass 123, tall grass 142, leaves 109).
struct CoordinateMaps {
    // The blue values 7, 8 and 9 tell which map a colour came from. Grass maps have four bytes per
    // pixel and the foliage map three, so a lookup that mixes up the depths lands on a wrong
    // pixel.
    std::vector<uint8_t> grass = map(4, 7), tallGrass = map(4, 8), foliage = map(3, 9);
    // The result only points into this object's vectors, so the object must outlive it.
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
        // The fill of 200 remains only in the fourth byte of four-byte pixels.
        std::vector<uint8_t> px(size_t(65536) * depth, 200);
        for (int v = 0; v < 65536; ++v) {
            // The low byte of the pixel index is x and the high byte y: index 44339 becomes (51,
            // 173).
            px[size_t(v) * depth] = uint8_t(v & 255);
            px[size_t(v) * depth + 1] = uint8_t(v >> 8);
            px[size_t(v) * depth + 2] = blue;
        }
        return px;
    }
};

// The struct starts out full of 0xAB, so an entry that fillBiomeTints leaves unwritten shows up as
// 171 instead of passing as a zero.
BiomeTints tintsOf(const BiomeColorMaps& maps, BiomeTintRule rule = BiomeTintRule::kUpTo1_12) {
    BiomeTints tints;
    memset(&tints, 0xAB, sizeof tints);  // whatever was there before
    fillBiomeTints(maps, rule, tints);
    return tints;
}

// Unshaded maps of one colour: a fixed colour shows as it is, a mapped one
// as the map's colour.
struct PlainMaps {
    std::vector<uint8_t> px;
    explicit PlainMaps(Rgb c) : px(size_t(65536) * 3) {
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(c[i % 3]);
    }
    BiomeColorMaps maps() const {
        BiomeColorMaps m;
        // One buffer serves as all three maps, and a shade of 255 out of 255 leaves the fixed
        // colours unscaled.
        m.grass = m.tallGrass = m.foliage = px.data();
        m.grassDepth = m.foliageDepth = 3;
        m.grassShade = m.tallGrassShade = m.foliageShade = 255;
        return m;
    }
};

// Splits 0xRRGGBB: 0x6A7039 becomes 106, 112, 57. The top byte has to be 0, as red is not masked.
Rgb hex(uint32_t c) { return {int(c >> 16), int((c >> 8) & 255), int(c & 255)}; }

// An unknown name is reported but does not end the test. It returns 255, an id without a biome,
// because callers index 256-entry tables with the result and -1 would read outside them.
int idOf(const char* name) {
    const int id = biomeIdOfName(name);
    EXPECT_GE(id, 0) << name;
    return id < 0 ? 255 : id;
}

}  // namespace

TEST(BiomeTable, HoldsEvery112BiomeAndNoOther) {
    ASSERT_EQ(kBiomes1_12Count, 62u);
    int count = 0;
    for (int id = 0; id < 256; ++id) {
        const BiomeRow* row = findBiome1_12(id);
        // The ranges add up to the count checked below: 40 + 1 + 6 + 3 + 4 + 8 = 62.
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
        // Exact float comparison works here because both sides are stored constants, not computed
        // values.
        EXPECT_EQ(row->temperature, c.temperature);
        EXPECT_EQ(row->rainfall, c.rainfall);
        // x is (1 - temperature) * 255 and y is (1 - rainfall * temperature) * 255, both clamped
        // first and cut to whole numbers. Forest: 0.3 * 255 = 76.5 gives 76, and (1 - 0.56) * 255
        // = 112.2 gives 112. With a temperature of 0 the product vanishes, so y is 255 whatever
        // the rainfall.
        const MapPixel p = colorMapPixel(row->temperature, row->rainfall);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_TRUE(tints.known[c.id]);
        // The coordinates come back unscaled although the maps carry shades of 123, 142 and 109:
        // map pixels count as already shaded, and the shade applies only to colours that do not
        // come from a map.
        EXPECT_EQ(rgb(tints.grass[c.id]), (Rgb{c.x, c.y, 7}));
        EXPECT_EQ(rgb(tints.tallGrass[c.id]), (Rgb{c.x, c.y, 8}));
        EXPECT_EQ(rgb(tints.foliage[c.id]), (Rgb{c.x, c.y, 9}));
        // White is the neutral water tint under this rule.
        EXPECT_EQ(rgb(tints.water[c.id]), (Rgb{255, 255, 255}));
    }
}

TEST(BiomeTints, IdsWithoutABiomeGetNoTint) {
    const CoordinateMaps maps;
    const BiomeTints tints = tintsOf(maps.maps());
    // 168 is a biome from 1.13 on, yet it must stay unknown under the 1.12 rule that tintsOf uses
    // by default.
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
        // The products are cut, not rounded: blue is 57 * 123 / 255 = 27.49, so 27, and for tall
        // grass 57 * 142 / 255 = 31.7, so 31.
        EXPECT_EQ(rgb(tints.grass[id]), (Rgb{51, 54, 27}));
        EXPECT_EQ(rgb(tints.tallGrass[id]), (Rgb{59, 62, 31}));
        EXPECT_EQ(rgb(tints.foliage[id]), (Rgb{45, 47, 24}));
        EXPECT_EQ(rgb(tints.water[id]), (Rgb{0xE0, 0xFF, 0xAE}));
    }
    // Roofed forest: the forest's pixel (76, 112) averaged with the shaded
    // 0x28340A; its leaves keep the map colour.
    for (int id : {29, 157}) {
        SCOPED_TRACE(id);
        // 0x28340A is shaded first: 40, 52, 10 times 123 / 255 gives 19, 25, 4. Then it is
        // averaged with the map pixel, whose lowest bits are dropped: (76 + 19) / 2 = 47, (112 +
        // 25) / 2 = 68, (6 + 4) / 2 = 5.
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
    // Red is 0xFE + 0x28 = 0x126, halved to 0x93, so the sum needs more than eight bits. Clearing
    // the lowest bits beforehand keeps the shift from moving a bit of one channel into the next.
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
    // The maps handed out are the globals themselves, not copies. These checks are fatal because
    // the lookups below read the globals at three bytes per pixel.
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
                    // Each pixel is compared with its right and lower neighbour, which covers
                    // every adjacent pair once. The bounds matter: one step right of x = 255 is
                    // the start of the next row, a real jump in colour.
                    if (x < 255) worst = std::max(worst, std::abs(here - map[(y * 256 + x + 1) * 3 + k]));
                    if (y < 255) worst = std::max(worst, std::abs(here - map[((y + 1) * 256 + x) * 3 + k]));
                }
        EXPECT_LE(worst, 1);
    }
    // Tinted blocks take the brightness of the first pixel, as with loaded maps.
    EXPECT_EQ(colors[2][BRIGHTNESS], uint8_t(colorBrightness(34, 98, 24) - 5));
    // These three ids share the foliage map's first pixel.
    for (int id : {18, 231, 232}) EXPECT_EQ(colors[id][BRIGHTNESS], uint8_t(colorBrightness(11, 81, 0) - 5));

    // And they feed the tints: plains takes pixel (51, 173) of the gradient.
    const BiomeTints tints = tintsOf(maps);
    // The tints are filled from the installed maps, so they must repeat the map's bytes with no
    // second shading.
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

// Where both names exist the older one wins, which the white files show: 255 * 123 / 255 = 123 in
// all channels, while the game's red file would give (123, 0, 0). Grass and foliage choose their
// names independently.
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
        // Clears the maps of the previous round, so that a load which installs nothing cannot pass
        // on old pixels.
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
        // The files have a single colour, so any pixel would do.
        EXPECT_EQ(rgbAt(g_Grasscolor, 3, 40, 200), c.grassMap);
        EXPECT_EQ(rgbAt(g_Leafcolor, 3, 40, 200), c.foliageMap);
        EXPECT_EQ(biomeColorMaps().grass, g_Grasscolor);
    }
}

TEST_F(GameMapNames, ABrokenGameFileIsNamedInTheFailure) {
    const std::string dir = wb::tempDir("badgame");
    // 64 bytes of text without a PNG signature: the file exists, so it is chosen, but it cannot be
    // decoded.
    wb::writeFile(dir + "/grass.png", std::vector<uint8_t>(64, 'x'));
    writeMap(dir + "/foliagecolor.png", {255, 255, 255});
    writeMap(dir + "/foliage.png", {0, 255, 0});
    // Starts as true so that the false below must come from the call.
    bool ok = true;
    const std::string out = tu::capture([&] { ok = loadBiomeColors(dir.c_str()); });
    EXPECT_FALSE(ok);
    // The message names the file chosen for each map. The older foliage name is picked although
    // the game's file is there as well, and it is listed even though that file itself is valid.
    EXPECT_EQ(out, "Could not load " + dir + "/grass.png and " + dir +
                       "/foliagecolor.png: no valid PNG files. Biomes disabled.\n");
    // One bad file disables both maps; the readable foliage map is not kept on its own.
    EXPECT_EQ(biomeColorMaps().grass, nullptr);
    EXPECT_EQ(g_Leafcolor, nullptr);
}

TEST(BiomeTintsFrom1_13, KnowEveryBiomeOfTheIdSpaceAndNoOther) {
    const CoordinateMaps maps;
    const BiomeTints tints = tintsOf(maps.maps(), BiomeTintRule::kFrom1_13);
    int known = 0;
    for (int id = 0; id < 256; ++id) {
        // Every id is compared with findBiome, so the tints and the id table cannot drift apart,
        // gaps included.
        EXPECT_EQ(tints.known[id], findBiome(id) != nullptr) << id;
        known += tints.known[id];
    }
    EXPECT_EQ(size_t(known), kBiomesCount);
    // Samples from each later group of ids: the oceans, the biomes from 168 to 175, and the first
    // id after them.
    for (int id : {44, 50, 168, 173, 175, 176}) EXPECT_TRUE(tints.known[id]) << id;
    EXPECT_FALSE(tints.known[255]);
    // The 1.12 biomes keep their pixels: forest, and taiga hills (gone in 1.18).
    EXPECT_EQ(rgb(tints.grass[4]), (Rgb{76, 112, 7}));
    EXPECT_EQ(rgb(tints.foliage[19]), (Rgb{191, 204, 9}));
    // A 1.18 biome takes its own: meadow (0.5, 0.8) at (127, 153).
    EXPECT_EQ(rgb(tints.grass[idOf("meadow")]), (Rgb{127, 153, 7}));
}

TEST(BiomeTintsFrom1_13, FixedColoursOfTheGame) {
    const PlainMaps white({255, 255, 255});
    const BiomeTints tints = tintsOf(white.maps(), BiomeTintRule::kFrom1_13);
    const uint32_t kMap = 0xFFFFFF, kRoofed = 0x939984;  // ((0xFFFFFF & 0xFEFEFE) + 0x28340A) >> 1
    const struct {
        const char* name;
        uint32_t grass, foliage;
    } cases[] = {
        {"plains", kMap, kMap},
        {"swamp", 0x6A7039, 0x6A7039},
        {"swamp_hills", 0x6A7039, 0x6A7039},
        {"mangrove_swamp", 0x6A7039, 0x8DB127},
        {"dark_forest", kRoofed, kMap},
        {"dark_forest_hills", kRoofed, kMap},
        {"badlands", 0x90814D, 0x9E814D},
        {"wooded_badlands", 0x90814D, 0x9E814D},
        {"eroded_badlands", 0x90814D, 0x9E814D},
        {"modified_badlands_plateau", 0x90814D, 0x9E814D},
        {"cherry_grove", 0xB6DB61, 0xB6DB61},
        {"pale_garden", 0x778272, 0x878D76},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = idOf(c.name);
        EXPECT_EQ(rgb(tints.grass[id]), hex(c.grass));
        // Tall grass equals grass here only because both shades are 255.
        EXPECT_EQ(rgb(tints.tallGrass[id]), hex(c.grass));
        EXPECT_EQ(rgb(tints.foliage[id]), hex(c.foliage));
    }
    for (const BiomeRow* row = kBiomes; row != kBiomes + kBiomesCount; ++row) {
        SCOPED_TRACE(row->name);
        EXPECT_EQ(rgb(tints.spruceLeaves[row->id]), hex(0x619961));
        EXPECT_EQ(rgb(tints.birchLeaves[row->id]), hex(0x80A755));
        EXPECT_EQ(rgb(tints.mangroveLeaves[row->id]), hex(0x92C648));
    }
    // Shaded like the maps they stand in for: 0xB6DB61 and 0x92C648 times 123 and 109 / 255.
    const CoordinateMaps shadedMaps;
    const BiomeTints shaded = tintsOf(shadedMaps.maps(), BiomeTintRule::kFrom1_13);
    // 182 * 123 / 255 = 87.8 is cut to 87. The mangrove leaves are read at plains, since their
    // colour belongs to the block and not to the biome.
    EXPECT_EQ(rgb(shaded.grass[idOf("cherry_grove")]), (Rgb{87, 105, 46}));
    EXPECT_EQ(rgb(shaded.mangroveLeaves[1]), (Rgb{62, 84, 30}));
}

TEST(BiomeTintsFrom1_13, WaterTakesTheBiomesColourRelativeToTheDefault) {
    const PlainMaps white({255, 255, 255});
    const BiomeTints tints = tintsOf(white.maps(), BiomeTintRule::kFrom1_13);
    const struct {
        const char* name;
        uint32_t water;
    } colours[] = {
        {"plains", 0x3F76E4},       {"swamp", 0x617B64},          {"frozen_ocean", 0x3938C9},
        {"frozen_river", 0x3938C9}, {"cold_ocean", 0x3D57D6},     {"snowy_taiga", 0x3D57D6},
        {"snowy_beach", 0x3D57D6},  {"lukewarm_ocean", 0x45ADF2}, {"warm_ocean", 0x43D5EE},
        {"meadow", 0x0E4ECF},       {"mangrove_swamp", 0x3A7A6A}, {"cherry_grove", 0x5DB7EF},
        {"pale_garden", 0x76889D},  {"lush_caves", 0x3F76E4},
    };
    for (const auto& c : colours) {
        SCOPED_TRACE(c.name);
        // Under this rule the table holds the biome's own water colour, not a ready multiplier;
        // tintWater divides by the default 0x3F76E4, which is (63, 118, 228).
        EXPECT_EQ(rgb(tints.water[idOf(c.name)]), hex(c.water));
    }
    // The default leaves every colour as it is.
    for (int v = 0; v < 256; ++v) {
        // Runs red and green through all byte values and blue through 0 .. 127, to show that
        // multiplying and dividing by the same number loses nothing.
        const TintColor base{uint8_t(v), uint8_t(255 - v), uint8_t(v / 2)};
        EXPECT_EQ(rgb(tintWater(tints, 1, base)), rgb(base)) << v;
    }
    // Water of the table (38, 92, 225): warm ocean brightens it (67/63,
    // 213/118, 238/228), frozen ocean darkens it (57/63, 56/118, 201/228);
    // white clamps at 255.
    const TintColor water{38, 92, 225};
    // Cut to whole numbers: 38 * 67 / 63 = 40.4, 92 * 213 / 118 = 166.07, 225 * 238 / 228 = 234.9.
    EXPECT_EQ(rgb(tintWater(tints, idOf("warm_ocean"), water)), (Rgb{40, 166, 234}));
    EXPECT_EQ(rgb(tintWater(tints, idOf("frozen_ocean"), water)), (Rgb{34, 43, 198}));
    // Without the clamp green would be 255 * 213 / 118 = 460 and would wrap in a byte.
    EXPECT_EQ(rgb(tintWater(tints, idOf("warm_ocean"), TintColor{255, 255, 255})), (Rgb{255, 255, 255}));
}

TEST(BiomeTints, WaterUpTo1_12IsWhiteButInSwamps) {
    const PlainMaps white({255, 255, 255});
    // The same table means something else under this rule: water entries are multipliers out of
    // 255, with white as neutral, so they have to be applied by tintWater and not read as colours.
    const BiomeTints tints = tintsOf(white.maps(), BiomeTintRule::kUpTo1_12);
    const TintColor water{38, 92, 225};
    EXPECT_EQ(rgb(tintWater(tints, 1, water)), rgb(water));
    // 38 * 224 / 255 = 33.4 gives 33, green is multiplied by 255 / 255, and 225 * 174 / 255 =
    // 153.5 gives 153.
    EXPECT_EQ(rgb(tintWater(tints, 6, water)), (Rgb{33, 92, 153}));  // times 0xE0FFAE / 255
    EXPECT_FALSE(tints.known[44]);                                   // the oceans of 1.13 are no 1.12 biome
}

class BiomeIdColumns : public tu::FreshGlobals<> {
protected:
    // The test points the drawing colours at an array on its own stack, which is gone once the
    // test body returns. That pointer and the running tints are dropped here, even after a failed
    // check, before the base class cleans up.
    void TearDown() override {
        stopBiomeIdTints();
        setDrawingColors(nullptr);
        tu::FreshGlobals<>::TearDown();
    }
};

TEST_F(BiomeIdColumns, TintByTheIdsOf1_13On) {
    // The maps have to be in place before tinting starts. The call prints a note, which capture
    // keeps out of the test's output.
    tu::capture([] { useBuiltInBiomeColors(false); });
    startBiomeIdTints(BiomeTintRule::kFrom1_13);
    BiomeTints tints;
    // The expected tints are filled separately from the same maps and rule, so the test compares
    // what reaches the drawing table with the tables checked above.
    fillBiomeTints(biomeColorMaps(), BiomeTintRule::kFrom1_13, tints);
    const int warmOcean = biomeIdOfName("warm_ocean"), cherry = biomeIdOfName("minecraft:cherry_grove");
    // Two biomes, then two values that must change nothing: 255 has no biome, and 1000 lies beyond
    // the 256 entries of the tint tables.
    const uint16_t columns[] = {uint16_t(warmOcean), uint16_t(cherry), 255, 1000};
    g_BiomeMap = static_cast<uint16_t*>(calloc(4, sizeof(uint16_t)));
    std::memcpy(g_BiomeMap, columns, sizeof columns);
    uint8_t table[256][8];
    setDrawingColors(table);
    // Reads the table that is being tinted, while base below reads the untouched global colours.
    const auto rgbOf = [&](uint8_t cell) {
        return Rgb{table[cell][PRED], table[cell][PGREEN], table[cell][PBLUE]};
    };
    const auto base = [](uint8_t cell) {
        return TintColor{colors[cell][PRED], colors[cell][PGREEN], colors[cell][PBLUE]};
    };
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        // The tint stays in the table from one column to the next, so it is refilled each time.
        // Otherwise the third column would still show the cherry grove's colours.
        std::memcpy(table, colors, sizeof table);
        tintColumnByBiomeId(c);
        if (c < 2) {
            const int b = columns[c];
            // Water is its own colour adjusted by the tint, whereas grass and leaves are replaced
            // by the tint.
            EXPECT_EQ(rgbOf(block::kWater), rgb(tintWater(tints, b, base(block::kWater))));
            EXPECT_EQ(rgbOf(block::kGrass), rgb(tints.grass[b]));
            EXPECT_EQ(rgbOf(block::kLeaves), rgb(tints.foliage[b]));
        } else {
            for (uint8_t cell : {block::kWater, block::kGrass, block::kLeaves})
                EXPECT_EQ(rgbOf(cell), rgb(base(cell))) << int(cell);
        }
    }
    // Makes sure the warm ocean really changes the water; if it did not, the comparison in the
    // loop would also pass with no tinting at all.
    EXPECT_NE(rgb(tintWater(tints, warmOcean, base(block::kWater))), rgb(base(block::kWater)));
    EXPECT_EQ(rgb(tints.grass[cherry]), hex(0xB6DB61));  // unshaded maps, as tints by id install them
}
