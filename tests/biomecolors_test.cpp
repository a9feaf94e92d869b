// Loading and scaling of the grass and foliage colour maps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "colors/biome_colors.h"
#include "colors/biome_state.h"
#include "colors/colors.h"
#include "testutil.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

using PixelFn = std::function<void(int v, uint8_t* rgba)>;

// Writes a 256 x 256 colour map of the given colour type (2 or 6).
void writeMap(const std::string& path, int colorType, const PixelFn& fn) {
    // PNG colour type 6 is RGBA with four bytes per pixel, type 2 is RGB with three.
    const int depth = colorType == 6 ? 4 : 3;
    std::vector<uint8_t> px(size_t(65536) * depth);
    for (int v = 0; v < 65536; ++v) {
        // Alpha starts opaque, so a pixel function may set only the colours. For RGB the copy
        // below stops after three bytes and drops alpha.
        uint8_t rgba[4] = {0, 0, 0, 255};
        fn(v, rgba);
        memcpy(&px[size_t(v) * depth], rgba, depth);
    }
    // This assertion may only be used in a function returning void, hence no result here.
    ASSERT_TRUE(tu::writePng(path, 256, 256, colorType, px));
}

const PixelFn white = [](int, uint8_t* p) { p[0] = p[1] = p[2] = 255; };
// Red and green together spell out the pixel number, so a pixel read from the wrong place shows
// up. Pixel 257 becomes 1, 1, 7 with alpha 3.
const PixelFn gradient = [](int v, uint8_t* p) {
    p[0] = uint8_t(v & 255);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t((v * 7) & 255);
    p[3] = uint8_t(v * 3);
};

// Writes both maps under the names the loader looks for and returns their directory.
std::string mapDir(const std::string& tag, int colorType, const PixelFn& grass, const PixelFn& leaf) {
    const std::string dir = wb::tempDir(tag);
    writeMap(dir + "/grasscolor.png", colorType, grass);
    writeMap(dir + "/foliagecolor.png", colorType, leaf);
    return dir;
}

// Runs the loader with its output captured; the text is dropped when out is null.
bool load(const std::string& dir, std::string* out = nullptr) {
    bool ok = false;
    const std::string text = tu::capture([&] { ok = loadBiomeColors(dir.c_str()); });
    if (out) *out = text;
    return ok;
}

}  // namespace

TEST(BiomeColors, WhiteMapsTakeTheTableBrightness) {
    for (int colorType : {2, 6}) {
        SCOPED_TRACE(colorType);
        tu::resetGlobals();
        const std::string dir = mapDir("white", colorType, white, white);
        std::string out;
        ASSERT_TRUE(load(dir, &out));
        EXPECT_EQ(out, "Loaded biome color maps from " + dir + "\n");
        const int depth = colorType == 6 ? 4 : 3;
        EXPECT_EQ(g_GrasscolorDepth, depth);
        EXPECT_EQ(g_FoliageDepth, depth);
        ASSERT_NE(g_Grasscolor, nullptr);
        ASSERT_NE(g_TallGrasscolor, nullptr);
        ASSERT_NE(g_Leafcolor, nullptr);
        // Brightness of grass 123, tall grass 142, leaves 109.
        for (int v : {0, 1, 300, 65535}) {
            // A map value is scaled by brightness / 255, so white (255) turns into the table
            // brightness itself. Only the three colour channels are compared.
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(g_Grasscolor[v * depth + k], 123) << v;
                EXPECT_EQ(g_TallGrasscolor[v * depth + k], 142) << v;
                EXPECT_EQ(g_Leafcolor[v * depth + k], 109) << v;
            }
        }
        // Shading brightness from the first pixel of the scaled maps, less 5.
        EXPECT_EQ(colors[2][BRIGHTNESS], uint8_t(colorBrightness(123, 123, 123) - 5));
        // 231 and 232 are the ids that block 18 is rewritten to for some data values, so they
        // share its foliage map and its brightness.
        for (int id : {18, 231, 232})
            EXPECT_EQ(colors[id][BRIGHTNESS], uint8_t(colorBrightness(109, 109, 109) - 5)) << id;
        // Tall grass keeps its table brightness; the subtraction of 5 does not apply to it.
        EXPECT_EQ(colors[31][BRIGHTNESS], 142);
    }
}

// The shading brightness comes from the first foliage pixel. Black gives 0, and 0 - 5 stored in a
// byte wraps to 251.
TEST(BiomeColors, BlackFirstFoliagePixelWrapsTheBrightness) {
    tu::resetGlobals();
    const PixelFn blackFirst = [](int v, uint8_t* p) { p[0] = p[1] = p[2] = v == 0 ? 0 : 255; };
    ASSERT_TRUE(load(mapDir("blackleaf", 2, white, blackFirst)));
    for (int id : {18, 231, 232}) EXPECT_EQ(colors[id][BRIGHTNESS], 251) << id;
    EXPECT_EQ(g_Leafcolor[0], 0);
    // Byte 3 starts the second pixel of a three-byte map, which is white and scales to 109.
    EXPECT_EQ(g_Leafcolor[3], 109);
}

TEST(BiomeColors, ScalingUsesTheCurrentTable) {
    tu::resetGlobals();
    // As after a colours file that made grass white and tall grass black.
    colors[2][BRIGHTNESS] = 255;
    colors[31][BRIGHTNESS] = 0;
    // 51 is a fifth of 255, so leaf values shrink to a fifth, rounded down, while 255 keeps grass
    // unchanged and 0 blackens tall grass.
    colors[18][BRIGHTNESS] = 51;
    ASSERT_TRUE(load(mapDir("table", 6, gradient, gradient)));
    for (int v : {0, 1, 257, 40000, 65535}) {
        // Alpha is scaled like the colours: at pixel 40000 it is 192, which becomes 38 in the leaf
        // map.
        for (int k = 0; k < 4; ++k) {
            uint8_t src[4] = {0, 0, 0, 255};
            gradient(v, src);
            EXPECT_EQ(g_Grasscolor[v * 4 + k], src[k]) << v << "/" << k;
            EXPECT_EQ(g_TallGrasscolor[v * 4 + k], 0) << v << "/" << k;
            EXPECT_EQ(g_Leafcolor[v * 4 + k], src[k] * 51 / 255) << v << "/" << k;
        }
    }
    // Pixel 0 of the gradient is black.
    EXPECT_EQ(colors[2][BRIGHTNESS], 251);
}

// Loads the same gradient once per pixel size and compares the colour channels. The final check
// works on pixel 1000, whose red is 232: 232 * 123 / 255 gives 111.
TEST(BiomeColors, RgbAndRgbaGiveTheSameColours) {
    tu::resetGlobals();
    ASSERT_TRUE(load(mapDir("rgb", 2, gradient, gradient)));
    // Copies are taken because the second load replaces the maps.
    std::vector<uint8_t> grass, tall, leaf;
    for (int v = 0; v < 65536; ++v)
        for (int k = 0; k < 3; ++k) {
            grass.push_back(g_Grasscolor[v * 3 + k]);
            tall.push_back(g_TallGrasscolor[v * 3 + k]);
            leaf.push_back(g_Leafcolor[v * 3 + k]);
        }
    uint8_t brightness[256];
    for (int id = 0; id < 256; ++id) brightness[id] = colors[id][BRIGHTNESS];

    tu::resetGlobals();
    ASSERT_TRUE(load(mapDir("rgba", 6, gradient, gradient)));
    ASSERT_EQ(g_GrasscolorDepth, 4);
    for (int v = 0; v < 65536; ++v)
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(g_Grasscolor[v * 4 + k], grass[v * 3 + k]) << v;
            ASSERT_EQ(g_TallGrasscolor[v * 4 + k], tall[v * 3 + k]) << v;
            ASSERT_EQ(g_Leafcolor[v * 4 + k], leaf[v * 3 + k]) << v;
        }
    for (int id = 0; id < 256; ++id) EXPECT_EQ(colors[id][BRIGHTNESS], brightness[id]) << id;
    // And the scaling itself, at one pixel.
    EXPECT_EQ(grass[3 * 1000], (1000 & 255) * 123 / 255);
}

// Each case pairs a good foliage map with a bad grass map, so the grass map alone causes the
// failure. A file that cannot be read as PNG and a readable one of the wrong kind get different
// messages.
TEST(BiomeColors, UnusableMapsAreReported) {
    const std::string unreadable = "no valid PNG files. Biomes disabled.\n";
    const std::string wrongKind = "; Expecting RGB(A), 8 bits per channel.\n";
    // px16 has eight bytes per pixel, four channels of two bytes each; grey has one and serves
    // both the grey and the palette case.
    std::vector<uint8_t> px128(128 * 128 * 4, 255), px16(256 * 256 * 8, 255), grey(256 * 256, 255);
    const struct {
        const char* name;
        std::function<void(const std::string&)> grass;  // writes the grass map at the path
        // Points at one of the two strings above, so the separator further down can be chosen by
        // comparing addresses.
        const std::string* message;
    } cases[] = {
        {"missing", [](const std::string&) {}, &unreadable},
        {"text", [](const std::string& p) { wb::writeFile(p, std::vector<uint8_t>(64, 'x')); }, &unreadable},
        {"truncated",
         [](const std::string& p) {
             // Varied bytes compress badly, so the file is long and half of it still starts with a
             // correct header but runs out of rows.
             std::vector<uint8_t> noisy(256 * 256 * 3);
             for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = uint8_t((i * 2654435761u) >> 13);
             ASSERT_TRUE(tu::writePng(p, 256, 256, 2, noisy));
             auto bytes = wb::readFile(p);
             bytes.resize(bytes.size() / 2);
             wb::writeFile(p, bytes);
         },
         &unreadable},
        {"small", [&](const std::string& p) { ASSERT_TRUE(tu::writePng(p, 128, 128, 6, px128)); },
         &wrongKind},
        {"16 bits", [&](const std::string& p) { ASSERT_TRUE(tu::writePng(p, 256, 256, 6, px16, 16)); },
         &wrongKind},
        {"grey", [&](const std::string& p) { ASSERT_TRUE(tu::writePng(p, 256, 256, 0, grey)); }, &wrongKind},
        {"palette", [&](const std::string& p) { ASSERT_TRUE(tu::writePng(p, 256, 256, 3, grey)); },
         &wrongKind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tu::resetGlobals();
        uint8_t before[256][8];
        // A failed load must leave the colour table as it was, so it is saved for a byte
        // comparison.
        memcpy(before, colors, sizeof before);
        const std::string dir = wb::tempDir("badmap");
        writeMap(dir + "/foliagecolor.png", 2, white);
        c.grass(dir + "/grasscolor.png");
        std::string out;
        EXPECT_FALSE(load(dir, &out));
        const std::string grassPath = dir + "/grasscolor.png", leafPath = dir + "/foliagecolor.png";
        // The second message brings its own "; ", so only the first needs ": " after the paths.
        const std::string sep = c.message == &unreadable ? ": " : "";
        EXPECT_EQ(out, "Could not load " + grassPath + " and " + leafPath + sep + *c.message);
        // The valid foliage map must not be kept either: a load sets both maps or neither.
        EXPECT_EQ(g_Grasscolor, nullptr);
        EXPECT_EQ(g_Leafcolor, nullptr);
        EXPECT_EQ(g_TallGrasscolor, nullptr);
        EXPECT_EQ(memcmp(before, colors, sizeof before), 0);
    }
}

// The mirror case, with a good grass map and no foliage map. The message names both paths
// whichever one is at fault.
TEST(BiomeColors, EitherMapMissingIsReported) {
    tu::resetGlobals();
    const std::string dir = wb::tempDir("onlygrass");
    writeMap(dir + "/grasscolor.png", 6, white);
    std::string out;
    EXPECT_FALSE(load(dir, &out));
    EXPECT_EQ(out, "Could not load " + dir + "/grasscolor.png and " + dir +
                       "/foliagecolor.png: no valid PNG files. Biomes disabled.\n");
}
