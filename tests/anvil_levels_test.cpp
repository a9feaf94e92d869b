// The terrain of an Anvil world stores the levels its blocks reach, not all
// 256: it starts from the levels an earlier pass needed and grows when a
// chunk has blocks above them. Growing keeps what was loaded, so every plan
// draws the same picture, the high blocks included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/layer_options.h"
#include "app/memory_plan.h"
#include "app/settings.h"
#include "output/canvas.h"
#include "planfixture.h"
#include "testutil.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

constexpr uint16_t kStone = 1, kGlowstone = 89, kWool = 35;

// Ground at level 50 with lit caves, and in chunk (tx, tz) a tower of wool
// up to level top - 1.
wb::World towerWorld(const std::string& dir, int tx, int tz, int top) {
    wb::World w(dir);
    for (int cx = 0; cx < 6; ++cx)
        for (int cz = 0; cz < 6; ++cz) {
            wb::AnvilChunk c(cx, cz);
            c.fill(50, kStone);
            for (int lx = 0; lx < 16; ++lx)
                for (int lz = 0; lz < 16; ++lz) {
                    if ((lx + lz + cx) % 7 == 0) c.set(lx, 50, lz, kGlowstone);
                    for (int y = 0; y < 256; ++y) c.setBlockLight(lx, y, lz, uint8_t((lx + y) % 16));
                }
            if (cx == tx && cz == tz)
                for (int y = 50; y < top; ++y) c.set(4 + y % 3, y, 7, kWool, uint8_t(y % 16));
            w.addAnvilChunk(c);
        }
    w.flushRegions();
    return w;
}

struct Render {
    tu::RunResult run;
    tu::Image image;
    std::string dir;  // the working directory of the run
};

Render render(const std::vector<std::string>& options, const std::string& world, const std::string& name) {
    Render r;
    const std::string dir = wb::tempDir(name);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-file", dir + "/map.png", world});
    r.run = tu::runVorlith(args, dir);
    r.dir = dir;
    tu::readPng(dir + "/map.png", r.image);
    return r;
}

// The first row of the picture with a pixel that is not wholly transparent.
int topRow(const tu::Image& image) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.px(x, y)[3] != 0) return y;
    return image.height;
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(AnvilLevels, TerrainGrowsForHighBlocksAndEveryPlanDrawsThem) {
    // The tower's chunk (5, 5) is not among the few chunks read before the
    // render to learn the world's levels.
    const wb::World tall = towerWorld(wb::tempDir("levels-tall"), 5, 5, 230);
    // Its tower tops out where 128 stored levels still hold it.
    const wb::World low = towerWorld(wb::tempDir("levels-low"), 5, 5, 126);
    for (const char* mode : {"", "-night"}) {
        std::vector<std::string> options;
        if (*mode != '\0') options.push_back(mode);
        const Render one = render(options, tall.dir(), "levels-one");
        ASSERT_EQ(one.run.exitCode, 0) << one.run.out;
        // Allocated for 128 levels, grown once for the tower.
        EXPECT_EQ(countOf(one.run.out, "Terrain takes up"), 2u) << one.run.out;
        const Render below = render(options, low.dir(), "levels-below");
        ASSERT_EQ(below.run.exitCode, 0) << below.run.out;
        EXPECT_EQ(countOf(below.run.out, "Terrain takes up"), 1u) << below.run.out;
        ASSERT_EQ(one.image.height, below.image.height);
        // The tall tower's top lies 104 levels higher, 2 pixels each (its
        // top block stands one column further back: a row less).
        EXPECT_EQ(topRow(below.image) - topRow(one.image), 2 * (229 - 125) - 1);

        // Passes before the tower's store fewer levels than those after it.
        for (const char* budget : {"4", "2"}) {
            std::vector<std::string> planned = options;
            planned.insert(planned.end(), {"-mem", budget});
            const Render passes = render(planned, tall.dir(), "levels-passes");
            ASSERT_EQ(passes.run.exitCode, 0) << passes.run.out;
            EXPECT_GT(countOf(passes.run.out, "Terrain takes up"), 2u) << passes.run.out;
            EXPECT_TRUE(one.image.rgba == passes.image.rgba)
                << mode << " -mem " << budget << ": " << pf::mismatch(one.image, passes.image);
        }
    }
}

// Where the chunks read before the render hold the tower (chunk (0, 0) is
// the first record of its file), the terrain holds its levels from the
// start, and draws what a grown one draws.
TEST(AnvilLevels, TerrainStartsWithTheLevelsTheChunksReadFirstReach) {
    const wb::World first = towerWorld(wb::tempDir("levels-first"), 0, 0, 230);
    const wb::World later = towerWorld(wb::tempDir("levels-later"), 5, 5, 230);
    const Render atOnce = render({}, first.dir(), "levels-at-once");
    ASSERT_EQ(atOnce.run.exitCode, 0) << atOnce.run.out;
    // 6 x 6 chunks and the border, 240 levels: the sections up to the
    // tower's top (levels 224..239), not all 256.
    EXPECT_EQ(countOf(atOnce.run.out, "Terrain takes up"), 1u) << atOnce.run.out;
    EXPECT_NE(atOnce.run.out.find("Terrain takes up 3.75MiB\n"), std::string::npos) << atOnce.run.out;
    const Render grown = render({}, later.dir(), "levels-grown");
    ASSERT_EQ(grown.run.exitCode, 0) << grown.run.out;
    EXPECT_EQ(countOf(grown.run.out, "Terrain takes up"), 2u) << grown.run.out;
    EXPECT_EQ(topRow(atOnce.image), topRow(grown.image));
}

// The smallest budget in MiB under which the memory plan of the tower
// world's map of n x n chunks, planned for the 128 levels its first chunks
// reach, is one that fits (diskCache or not, one pass or not) and leaves
// room for a terrain of levels in [lowest, highest]. 0 when there is none.
struct PlanWanted {
    bool diskCache, onePass;
    uint32_t lowest, highest;  // the plan's room to grow
};
uint64_t budgetFor(int n, const PlanWanted& want) {
    tu::resetGlobals();
    g_Pass.levels = 256;
    int w, h;
    const uint64_t picture = calcImageSize(n, n, 256, g_Settings.offsetY, w, h, false);
    for (uint64_t mib = 1; mib < 1500; ++mib) {
        const MemoryPlan plan = planPasses(n, n, 256, levelsToPlan(128, 256), mib * 1048576, picture);
        if (plan.diskCache == want.diskCache && (plan.splitX == 0) == want.onePass &&
            plan.storedLimit >= want.lowest && plan.storedLimit <= want.highest)
            return mib;
    }
    return 0;
}

// A tower that the chunks read first do not show: under a plan with room
// for its 240 levels (the disk cache's pieces leaving out the rows above
// those) the terrain grows; under one without, the map is planned again
// for its levels and drawn from the start. Every picture is the one drawn
// with room for every level.
TEST(AnvilLevels, ChunksTallerThanThePlanAreDrawnUnderANewPlan) {
    const wb::World tall = towerWorld(wb::tempDir("levels-replan"), 5, 5, 230);
    struct Case {
        const char* name;
        int n;  // the map's side in chunks (the world's 6 x 6 and nothing around)
        PlanWanted plan;
        const char* secondPlan;  // a line the new plan prints; null: no new plan
    };
    const Case cases[] = {
        {"one pass, then two in memory", 64, {false, true, 144, 239}, "Pass 2 of 2...\n"},
        {"disk cache, then a new plan", 20, {true, false, 144, 239}, "Choosing disk caching strategy...\n"},
        {"disk cache with room to grow", 20, {true, false, 240, 255}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t mib = budgetFor(c.n, c.plan);
        ASSERT_GT(mib, 0u);
        const std::string last = std::to_string(c.n - 1);
        const std::vector<std::string> area = {"-from", "0", "0", "-to", last, last};
        const Render roomy = render(area, tall.dir(), "levels-replan-roomy");
        ASSERT_EQ(roomy.run.exitCode, 0) << roomy.run.out;
        std::vector<std::string> options = area;
        options.insert(options.end(), {"-mem", std::to_string(mib)});
        const Render tight = render(options, tall.dir(), "levels-replan-tight");
        ASSERT_EQ(tight.run.exitCode, 0) << tight.run.out;
        const std::string& out = tight.run.out;
        const size_t plans = c.secondPlan != nullptr ? 1 : 0;
        EXPECT_EQ(countOf(out, "Note: the blocks reach above the "), plans) << out;
        EXPECT_EQ(countOf(out, " levels the memory plan has room for; the map is planned again for 240.\n"),
                  plans)
            << out;
        if (c.secondPlan != nullptr) {
            EXPECT_EQ(countOf(out, c.secondPlan), 1u) << out;
        }
        EXPECT_TRUE(roomy.image.rgba == tight.image.rgba) << pf::mismatch(roomy.image, tight.image);
        // The pieces of the first plan are gone with it.
        EXPECT_EQ(tu::listDir(tight.dir + "/cache").size(), 0u);
    }
}

// In a world of 1.18 (levels from -64), whose chunks read first reach a
// section lower than the world's highest blocks, the terrain holds those
// from the start: it does not grow (which decodes the chunks above again).
TEST(AnvilLevels, ATerrainOf118HoldsASectionAboveTheChunksReadFirst) {
    wb::World w(wb::tempDir("levels-118"));
    for (int cx = 0; cx < 6; ++cx)
        for (int cz = 0; cz < 6; ++cz) {
            wb::AnvilChunk c(cx, cz);
            c.fill(50, kStone);
            std::fill(c.biomes.begin(), c.biomes.end(), uint8_t(1));
            // The chunk the probe passes over (as in towerWorld) reaches 16
            // levels higher than the others.
            if (cx == 5 && cz == 5)
                for (int y = 50; y < 66; ++y) c.set(4, y, 7, kStone);
            w.addPaletteChunk(wb::toPalette(c, wb::PaletteLayout::kRoot, -64, 384));
        }
    w.flushRegions();
    const Render r = render({}, w.dir(), "levels-118-one");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.out;
    EXPECT_EQ(countOf(r.run.out, "Terrain takes up"), 1u) << r.run.out;
    EXPECT_LT(topRow(r.image), r.image.height);
}

// A budget that not even an area of one chunk fits (its terrain stores
// all 256 levels for the tower, with light, and its piece is drawn at 3
// pixels a level) is drawn in areas of one chunk, the picture as in one
// pass.
TEST(AnvilLevels, ABudgetBelowOneChunkIsDrawnChunkByChunk) {
    const wb::World tall = towerWorld(wb::tempDir("levels-tiny"), 0, 0, 256);
    const std::vector<std::string> options = {"-3", "-night"};
    const Render one = render(options, tall.dir(), "levels-tiny-one");
    ASSERT_EQ(one.run.exitCode, 0) << one.run.out;
    std::vector<std::string> tiny = options;
    tiny.insert(tiny.end(), {"-mem", "1"});
    const Render chunks = render(tiny, tall.dir(), "levels-tiny-chunks");
    ASSERT_EQ(chunks.run.exitCode, 0) << chunks.run.out;
    EXPECT_NE(chunks.run.out.find("Pass 36 of 36...\n"), std::string::npos) << chunks.run.out;
    EXPECT_TRUE(one.image.rgba == chunks.image.rgba) << pf::mismatch(one.image, chunks.image);
}

// growTerrain moves every column to its new place and clears what is new;
// a column of air keeps its light (column 3), one as the buffers start
// stays so (column 4).
TEST(AnvilLevels, GrowingKeepsEveryColumn) {
    tu::resetGlobals();
    g_Settings.nightmode = true;
    g_Pass.format = WorldFormat::kAnvil;
    g_Pass.levels = 200;
    g_Pass.storedGuess = 32;
    g_Pass.mapsizeX = 7;
    g_Pass.mapsizeZ = 5;
    tu::capture([] { allocateTerrain(tu::terrain(), passShape(), lightOptions()); });
    ASSERT_EQ(tu::terrain().storedLevels, 32u);
    const size_t columns = 35;
    const auto cellAt = [](size_t c, size_t y) { return c == 3 || c == 4 ? 0 : uint8_t(c + y); };
    const auto lightAt = [](size_t c, size_t b) { return c == 4 ? 0x11 : uint8_t(c * 3 + b); };
    for (size_t c = 0; c < columns; ++c) {
        for (size_t y = 0; y < 32; ++y) tu::terrain().cells[c * 32 + y] = cellAt(c, y);
        for (size_t b = 0; b < 16; ++b) tu::terrain().light[c * 16 + b] = lightAt(c, b);
    }
    const std::string out = tu::capture([] { growTerrain(tu::terrain(), 48); });
    EXPECT_NE(out.find("Terrain takes up"), std::string::npos);
    ASSERT_EQ(tu::terrain().storedLevels, 48u);
    for (size_t c = 0; c < columns; ++c) {
        for (size_t y = 0; y < 48; ++y)
            ASSERT_EQ(tu::terrain().cells[c * 48 + y], y < 32 ? cellAt(c, y) : 0) << c << " " << y;
        for (size_t b = 0; b < 24; ++b)
            ASSERT_EQ(tu::terrain().light[c * 24 + b], b < 16 ? lightAt(c, b) : 0x11) << c << " " << b;
    }
    releaseTerrain(tu::terrain());
}

}  // namespace
