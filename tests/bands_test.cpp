// Cave carving, culling and scene drawing spread over workers: the terrain,
// the height map and every pixel must come out as with one worker, whatever
// the number of workers (forced here, so the check does not depend on the
// machine's processors).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/layer_options.h"
#include "app/settings.h"
#include "base/workers.h"
#include "colors/biome_state.h"
#include "colors/colors.h"
#include "output/canvas.h"
#include "output/disk_cache.h"
#include "output/picture_output.h"
#include "render/cave_carving.h"
#include "render/culling.h"
#include "render/scene.h"
#include "testutil.h"
#include "world/terrain.h"

namespace {

// One row per way of drawing a scene. The test hands each case to render(), which builds the same
// terrain every time, forces a worker count, carves, culls and draws, then copies the results out
// of the globals into a Result. The run with one worker is the reference, and the runs with 2, 5
// and 16 workers must match it byte for byte. As all state between the steps lives in globals, the
// renders have to run one after another.
struct BandCase {
    const char* name;
    int offsetY;      // 2, or 3 for the raised projection
    bool night, sky;  // light shading
    bool cave;        // cave map: carved before drawing
    bool blendCave;   // darkened map, then carved (torch mask rebuilt) with the cave overlay on top
    bool piece;       // a disk-cache piece that starts left of and above the picture
    bool biomes;      // grass, leaves and tall grass tinted per column
    int noise;
    unsigned mx, mz, h;
};

// Random hills of mixed blocks (opaque, see-through, small sprites) with
// random light, in a buffer of mx x mz columns of h levels.
void makeTerrain(const BandCase& c, unsigned seed) {
    // The reset goes first because everything below writes into the globals it covers, and
    // render() comes here several times per case.
    tu::resetGlobals();
    releaseCanvasState();
    g_Pass.mapsizeX = c.mx;
    g_Pass.mapsizeZ = c.mz;
    g_Pass.levels = c.h;
    g_Settings.offsetY = c.offsetY;
    g_Settings.nightmode = c.night;
    g_Settings.skylight = c.sky;
    g_Settings.underground = c.cave;
    g_Settings.blendUnderground = c.blendCave;
    g_Settings.noise = c.noise;
    g_Pass.atBottomLeft = g_Pass.atBottomRight = 1;
    const size_t cols = size_t(c.mx) * c.mz;
    // Light takes half a byte per level, so a column of 128 levels needs 64 bytes; the + 1 rounds
    // an odd height up.
    const size_t stride = (c.h + 1) / 2;
    tu::terrain().cells = static_cast<uint8_t*>(calloc(cols * c.h, 1));
    tu::terrain().lightSize = cols * stride;
    tu::terrain().light = static_cast<uint8_t*>(calloc(tu::terrain().lightSize, 1));
    tu::terrain().heightMap = static_cast<uint32_t*>(calloc(cols, sizeof(uint32_t)));
    // Repeated ids are weights: 1 fills 3 of the 21 entries, 2 and 18 two each.
    static const uint8_t kBlocks[] = {1,  1,  1,  2,  2,  3,  4,  8,  9,  12, 17,
                                      18, 18, 20, 31, 37, 44, 55, 78, 85, 89};
    std::mt19937 rng(seed);
    if (c.biomes) {
        // Random colour maps and a random biome per column.
        static std::vector<uint8_t> grass, tall, leaf;
        // 65536 pixels, so that each 16-bit value in g_BiomeMap is a valid pixel index. Filling
        // the maps also draws from rng before the hills do, which gives cases with biomes other
        // hills than the same size without them.
        grass.resize(65536 * 3);
        tall.resize(65536 * 3);
        leaf.resize(65536 * 4);
        for (auto* map : {&grass, &tall, &leaf})
            for (uint8_t& b : *map) b = uint8_t(rng());
        g_Grasscolor = grass.data();
        g_TallGrasscolor = tall.data();
        g_Leafcolor = leaf.data();
        g_GrasscolorDepth = 3;
        g_FoliageDepth = 4;
        g_BiomeMap = static_cast<uint16_t*>(calloc(cols, sizeof(uint16_t)));
        for (size_t col = 0; col < cols; ++col) g_BiomeMap[col] = uint16_t(rng());
    }
    for (size_t col = 0; col < cols; ++col) {
        // With 128 levels top lies in 4 .. 123, so at least five levels above the hills stay at
        // the 0 of calloc. The height must be more than 8, or the modulo divides by zero or wraps.
        const int top = int(rng() % (c.h - 8)) + 4;
        uint8_t* column = tu::terrain().cells + col * c.h;
        // About one block in seven is left as air, which gives culling and carving holes inside
        // the hills.
        for (int y = 0; y < top; ++y) column[y] = rng() % 7 == 0 ? 0 : kBlocks[rng() % sizeof kBlocks];
        for (size_t i = 0; i < stride; ++i) tu::terrain().light[col * stride + i] = uint8_t(rng());
    }
    // Three torches for the cave overlay's rebuilt mask, whose lit boxes
    // (rows x - 18 .. x + 17, levels y - 9 .. y + 7) do not overlap.
    const int torches[3][3] = {{31, 20, 5}, {65, 50, 40}, {20, 30, 30}};
    for (const auto& t : torches)
        if (unsigned(t[0]) < c.mx - 16 && unsigned(t[1]) < c.mz - 16)
            tu::terrain().cells[(size_t(t[0]) * c.mz + t[1]) * c.h + t[2]] = 50;
}

// Copies, not pointers, since the next render() replaces the buffers they come from.
struct Result {
    std::vector<uint8_t> terrain, light, colorTable;
    std::vector<uint32_t> heights;
    std::vector<uint8_t> pixels;
    std::string out;
};

Result render(const BandCase& c, unsigned workers) {
    // The seed is fixed, so two calls with the same case start from identical blocks, light and
    // biomes.
    makeTerrain(c, 77);
    setWorkerOverride(workers);
    // For 72 x 64 columns of 128 levels at offset 2 this gives 2 * 136 + 16 = 288 by 136 + 256 +
    // 16 = 408 pixels.
    const int w = 2 * int(c.mx + c.mz) + 16;
    const int h = int(c.mx + c.mz) + c.offsetY * int(c.h) + 16;
    Result r;
    // The culling routine has to fit the projection, so it is chosen by the same offsetY that the
    // settings hold.
    const auto cull = [&] {
        if (c.offsetY == 3)
            optimizeTerrain3(tu::passTerrain());
        else
            optimizeTerrain2(tu::passTerrain());
    };
    r.out = tu::capture([&] {
        // Carving changes the blocks, so it precedes culling, which works on what is left.
        if (c.cave) undergroundMode(tu::passTerrain(), passArea(), false);
        cull();
        // Restarts rand() at the same point, so that draws made while drawing do not depend on
        // earlier renders.
        srand(1337);
        if (c.piece) {
            createImageBuffer(w, h, true);
            loadImagePart(-21, -13, w, h);
        } else {
            createImageBuffer(w, h, false);
        }
        drawScene(tu::passTerrain(), sceneOptions(), 3, 5, 0, 0, c.piece);
        if (c.blendCave) {
            undergroundMode(tu::passTerrain(), passArea(), true);
            // The second carving changed the terrain after the first culling, so it is culled
            // again before the overlay is drawn.
            cull();
            drawCaveOverlay(tu::passTerrain(), sceneOptions(), 3, 5, 0, 0, c.piece);
        }
    });
    setWorkerOverride(0);
    const size_t cols = size_t(c.mx) * c.mz;
    r.colorTable.assign(&colors[0][0], &colors[0][0] + sizeof colors);
    r.terrain.assign(tu::terrain().cells, tu::terrain().cells + cols * c.h);
    r.light.assign(tu::terrain().light, tu::terrain().light + cols * ((c.h + 1) / 2));
    r.heights.assign(tu::terrain().heightMap, tu::terrain().heightMap + size_t(c.mx) * c.mz);
    // The size is read back from the canvas, as a disk-cache piece need not have the w x h asked
    // for. The pixels are copied before the canvas is released below.
    const CanvasState canvas = canvasState();
    for (int y = 0; y < canvas.localHeight; ++y)
        for (int x = 0; x < canvas.localWidth; ++x) {
            const uint8_t* p = canvasPixel(x, y);
            r.pixels.insert(r.pixels.end(), p, p + 4);
        }
    if (c.piece) discardImagePart();
    releaseCanvasState();
    return r;
}

// GoogleTest finds this by the argument's type and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class SideBySide : public ::testing::TestWithParam<BandCase> {};

TEST_P(SideBySide, SameTerrainHeightsAndPixelsAsOneWorker) {
    const BandCase c = GetParam();
    const Result one = render(c, 1);
    size_t drawn = 0;
    // Every fourth byte from index 3 is a pixel's alpha. With four bytes per pixel, size / 32 asks
    // for more than one pixel in eight, so that empty pictures cannot pass as equal.
    for (size_t i = 3; i < one.pixels.size(); i += 4) drawn += one.pixels[i] != 0;
    ASSERT_GT(drawn, one.pixels.size() / 32) << "the scene should cover much of the canvas";
    for (unsigned workers : {2u, 5u, 16u}) {
        const Result many = render(c, workers);
        // Comparing inside EXPECT_TRUE keeps a failure to one line instead of printing the
        // vectors.
        EXPECT_TRUE(many.terrain == one.terrain) << workers << " workers";
        EXPECT_TRUE(many.light == one.light) << workers << " workers";
        EXPECT_TRUE(many.heights == one.heights) << workers << " workers";
        EXPECT_TRUE(many.colorTable == one.colorTable) << workers << " workers";
        // Fatal, because the loop below indexes both vectors by the length of one.
        ASSERT_EQ(many.pixels.size(), one.pixels.size());
        size_t differ = 0;
        // Counts differing bytes, not pixels, and reports once per worker count rather than once
        // per byte.
        for (size_t i = 0; i < one.pixels.size(); ++i) differ += many.pixels[i] != one.pixels[i];
        EXPECT_EQ(differ, 0u) << workers << " workers";
        EXPECT_NE(many.out.find("Optimizing terrain...\n"), std::string::npos);
    }
}

// The last argument turns the case name into the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, SideBySide,
    ::testing::Values(BandCase{"Day", 2, false, false, false, false, false, false, 0, 72, 64, 128},
                      BandCase{"NightSkylight", 2, true, true, false, false, false, false, 0, 64, 72, 128},
                      BandCase{"SkylightEdges", 2, false, true, false, false, false, false, 0, 66, 61, 96},
                      BandCase{"Raised", 3, false, false, false, false, false, false, 0, 70, 58, 128},
                      BandCase{"Cave", 2, false, false, true, false, false, false, 0, 68, 64, 128},
                      BandCase{"BlendCave", 2, false, false, false, true, false, false, 0, 100, 70, 128},
                      BandCase{"DiskCachePiece", 2, true, false, false, false, true, false, 0, 69, 64, 128},
                      BandCase{"Biomes", 2, false, false, false, false, false, true, 0, 70, 66, 128},
                      BandCase{"BiomesBlendCave", 2, false, false, false, true, false, true, 0, 66, 64, 128},
                      BandCase{"BiomesNoise", 2, false, false, false, false, false, true, 10, 64, 64, 64},
                      BandCase{"Noise", 2, false, false, false, false, false, false, 10, 64, 64, 64}),
    [](const ::testing::TestParamInfo<BandCase>& i) { return std::string(i.param.name); });

}  // namespace
