// Scene drawing: visiting order, projection, height and light shading, edge
// highlight, biome tint and the cave overlay. Each case draws with the scene
// loop on one canvas and with the expected setPixel/blendPixel calls on a
// fresh canvas, then compares the two pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/layer_options.h"
#include "app/settings.h"
#include "colors/biome_state.h"
#include "colors/colors.h"
#include "output/canvas.h"
#include "output/picture_output.h"
#include "output/sprites.h"
#include "render/scene.h"
#include "testutil.h"
#include "world/terrain.h"

namespace {

constexpr uint8_t kAir = 0, kStone = 1, kGrass = 2, kDirt = 3, kGlass = 20;
// A bright block keeps dark shades apart (a mid-grey block turns black early).
constexpr uint8_t kSnowBlock = 80;

// Offsets from the drawn block, horizontal first and the level last: {0, 0, 1, kGlass} is glass
// one level up, {-1, -1, 1, kGlass} is one level up and diagonally behind.
struct Block {
    int dx, dz, dy;
    uint8_t id;
};
struct Light {
    int dx, dz, dy, level;
};

// Builds an all-air, unlit map of mx by mz columns and h levels in the globals. It resets them
// first, so a test has to make its own settings after this call. Light takes half a byte per
// level, rounded up per column: 128 levels need 64 bytes, a single level still needs 1.
void makeScene(unsigned mx, unsigned mz, unsigned h) {
    tu::resetGlobals();
    releaseCanvasState();
    g_Pass.atBottomLeft = g_Pass.atBottomRight = 1;
    g_Pass.mapsizeX = mx;
    g_Pass.mapsizeZ = mz;
    g_Pass.levels = h;
    const size_t cols = size_t(mx) * mz;
    tu::terrain().cells = static_cast<uint8_t*>(calloc(cols * h, 1));
    tu::terrain().lightSize = cols * ((h + 1) / 2);
    tu::terrain().light = static_cast<uint8_t*>(calloc(tu::terrain().lightSize, 1));
    // malloc is enough here because the loop below fills every entry. A column stays undrawn until
    // setRange gives it a range.
    tu::terrain().heightMap = static_cast<uint32_t*>(malloc(cols * sizeof(uint32_t)));
    for (size_t i = 0; i < cols; ++i)
        tu::terrain().heightMap[i] = packVisibleRange(1, kNothingVisible);  // nothing to draw
}

// Cells run x-major, then z, then the level: in a 48x48x128 map (20, 25, 37) is at (20 * 48 + 25)
// * 128 + 37 = 126117. The coordinates must lie inside the map, since the index is not checked.
// The result is a reference, so tests assign through it.
uint8_t& T(int x, int z, int y) {
    return tu::terrain().cells[(size_t(x) * g_Pass.mapsizeZ + z) * g_Pass.levels + y];
}
// The range covers bottom up to but not including top, so (y, y + 1) draws level y alone. The
// arguments come bottom first here, whereas packVisibleRange takes the top first.
void setRange(int x, int z, int bottom, int top) {
    tu::terrain().heightMap[size_t(x) * g_Pass.mapsizeZ + z] =
        packVisibleRange(uint32_t(top), uint32_t(bottom));
}
// Two levels share a byte, the even one in the low four bits and the odd one in the high four; the
// neighbour's half is kept. Level 121 of a column is the high half of its byte 60. The light level
// must be 0 to 15, or an even level would spill into the other half.
void setLight(int x, int z, int y, int level) {
    uint8_t& b = tu::terrain().light[(size_t(x) * g_Pass.mapsizeZ + z) * ((g_Pass.levels + 1) / 2) + y / 2];
    b = (y & 1) ? uint8_t((b & 0x0F) | (level << 4)) : uint8_t((b & 0xF0) | level);
}

// An S-curve over the level that stays between -91 and 9. Level 64 gives an exponent of 6 - 5.2 =
// 0.8, so 100 / (1 + 2.2255) - 91 is about -60. The result feeds pictures that are compared byte
// for byte, so even the mix of float and double is part of the formula.
float heightShade(int y) { return float(100.0 / (1.0 + std::exp(6.0 - y * 1.3f * 0.0625)) - 91.0); }

// Scene-loop picture position of a block for start values and crops.
struct Placement {
    int startX = 3, startY = 5, cropLeft = 0, cropTop = 0;
    bool diskCache = false;
    // One step in x moves two pixels right, one step in z two pixels left. Pieces for the disk
    // cache take neither start value nor crop: their leftmost drawn column, x = 16 and z =
    // mapsizeZ - 17, gives a base of 66 and so lands on pixel 0.
    int px(int x, int z) const {
        const int base = 2 * (int(g_Pass.mapsizeZ) + x - z);
        return diskCache ? base - 66 : base + startX - cropLeft - 64;
    }
    // A step in x or z moves one pixel down and a level moves offsetY pixels up. With 16 levels
    // and offsetY 2, block (24, 24) at level 5 gives 48 + 2 * 10 - 30 = 38, and 43 with the
    // default startY.
    int py(int x, int z, int y) const {
        const int base = x + z + g_Settings.offsetY * (int(g_Pass.levels) - 1 - y) - 30;
        return diskCache ? base : base + startY - cropTop;
    }
};

using Picture = std::vector<uint8_t>;

// Runs draw on a fresh canvas large enough for the buffers and returns its pixels.
Picture paint(const std::function<void()>& draw) {
    // The size follows the current map, levels and offsetY. A Picture carries no dimensions, so
    // two of them can be compared only if these globals were the same for both paint calls.
    const int w = 2 * int(g_Pass.mapsizeX + g_Pass.mapsizeZ) + 16;
    const int h = int(g_Pass.mapsizeX + g_Pass.mapsizeZ) + g_Settings.offsetY * int(g_Pass.levels) + 16;
    // The old canvas goes first so that nothing drawn earlier shows through. Text printed while
    // drawing is caught and dropped.
    tu::capture([&] {
        releaseCanvasState();
        createImageBuffer(w, h, false);
        draw();
    });
    Picture out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = canvasPixel(x, y);
            out.insert(out.end(), p, p + 4);
        }
    return out;
}

// Tests that expect a drawing also check that it is not blank, because two pictures that are both
// empty would compare equal.
bool blank(const Picture& p) {
    for (uint8_t b : p)
        if (b != 0) return false;
    return true;
}

// The terrain and the options are fetched inside the lambda, at drawing time, so the globals as
// they stand at the call decide the picture.
Picture scene(const Placement& pl = Placement()) {
    return paint([&] {
        drawScene(tu::passTerrain(), sceneOptions(), pl.startX, pl.startY, pl.cropLeft, pl.cropTop,
                  pl.diskCache);
    });
}

// One sprite per block (x, z, y, shade) drawn in the given order.
struct Sprite {
    // The level comes last, as in T(x, z, y). There is no block id, because expectedSprites reads
    // it from the terrain.
    int x, z, y;
    float shade;
};
// Block ids come from the cells at the time of the call, so the terrain must still be the one that
// scene() drew. The order of the list matters wherever sprites overlap.
Picture expectedSprites(const std::vector<Sprite>& sprites, const Placement& pl = Placement()) {
    return paint([&] {
        for (const Sprite& s : sprites)
            setPixel(pl.px(s.x, s.z), pl.py(s.x, s.z, s.y), T(s.x, s.z, s.y), s.shade, spriteOptions());
    });
}

// Checks the helper itself rather than the scene loop, since the expected shades in the tests
// below are built on it.
TEST(HeightShade, FormulaPoints) {
    EXPECT_NEAR(heightShade(0), -90.75, 0.01);
    EXPECT_NEAR(heightShade(64), -60.0, 0.01);
    EXPECT_NEAR(heightShade(127), 7.69, 0.01);
}

// A block with a block right above it (not drawn: the range stops at the
// block) gets the height shade alone, minus 168 when blending caves.
TEST(SceneShade, HeightShadeAndCaveBlendDarkening) {
    // Levels 0 and 127 are the ends of the column. At 127 there is no cell above to close, but the
    // top level gets no edge highlight anyway.
    for (int blend : {0, 1})
        for (int y : {0, 1, 37, 64, 126, 127}) {
            SCOPED_TRACE("blend " + std::to_string(blend) + " level " + std::to_string(y));
            makeScene(48, 48, 128);
            g_Settings.blendUnderground = uint8_t(blend);
            T(20, 25, y) = kStone;
            if (y + 1 < 128) T(20, 25, y + 1) = kStone;
            // The range ends below the covering stone, so that stone affects the shade without
            // needing a sprite of its own.
            setRange(20, 25, y, y + 1);
            // At level 64 this is about -60 without blending and -228 with it.
            const float shade = heightShade(y) - (blend ? 168 : 0);
            EXPECT_EQ(scene(), expectedSprites({{20, 25, y, shade}}));
        }
}

struct HighlightCase {
    const char* name;
    int y;
    std::vector<Block> around;  // relative to the drawn block
    bool highlighted;
};

// Lets GoogleTest name the case in its messages instead of dumping the bytes of the struct.
void PrintTo(const HighlightCase& c, std::ostream* os) { *os << c.name; }

class EdgeHighlight : public ::testing::TestWithParam<HighlightCase> {};

TEST_P(EdgeHighlight, Conditions) {
    const HighlightCase& hc = GetParam();
    // With 16 levels, level 15 is the top one, which the TopLevelNever case relies on.
    makeScene(48, 48, 16);
    const int x = 24, z = 24;
    T(x, z, hc.y) = kStone;
    for (const Block& b : hc.around) T(x + b.dx, z + b.dz, hc.y + b.dy) = b.id;
    // Only the block under test is in a visible range; its neighbours can change its shade but are
    // not drawn.
    setRange(x, z, hc.y, hc.y + 1);
    const float shade = heightShade(hc.y) + (hc.highlighted ? 13 : 0);
    EXPECT_EQ(scene(), expectedSprites({{x, z, hc.y, shade}}));
}

// Together the cases pin the rule: the block is neither at level 0 nor at the top, the cells above
// it and above the diagonal behind are air, the cell below that diagonal is air or the same block,
// and at least one of the sides (-1, 0) and (0, -1) is open. Blocks in front have no say.
INSTANTIATE_TEST_SUITE_P(
    Cases, EdgeHighlight,
    ::testing::Values(HighlightCase{"OpenEdge", 5, {}, true}, HighlightCase{"LevelZeroNever", 0, {}, false},
                      HighlightCase{"TopLevelNever", 15, {}, false},
                      HighlightCase{"BlockAbove", 5, {{0, 0, 1, kGlass}}, false},
                      HighlightCase{"BlockAboveBehind", 5, {{-1, -1, 1, kGlass}}, false},
                      HighlightCase{"OtherBlockBelowBehind", 5, {{-1, -1, -1, kDirt}}, false},
                      HighlightCase{"SameBlockBelowBehind", 5, {{-1, -1, -1, kStone}}, true},
                      HighlightCase{"BothSidesClosed", 5, {{-1, 0, 0, kDirt}, {0, -1, 0, kGlass}}, false},
                      HighlightCase{"LeftSideOpen", 5, {{0, -1, 0, kDirt}}, true},
                      HighlightCase{"RightSideOpen", 5, {{-1, 0, 0, kDirt}}, true},
                      HighlightCase{"FrontNeighboursIrrelevant",
                                    5,
                                    {{1, 0, 0, kDirt}, {0, 1, 0, kDirt}, {1, 1, 1, kDirt}},
                                    true}),
    [](const ::testing::TestParamInfo<HighlightCase>& i) { return std::string(i.param.name); });

struct LightCase {
    const char* name;
    bool night, sky;
    int y;                      // level of the drawn block (H = 128)
    std::vector<Block> blocks;  // relative to the drawn block
    std::vector<Light> lights;  // relative to the drawn block
    // The light, 0 to 15, that the estimate should arrive at; the test turns it into a shade.
    int expectedL;
};

void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }

class LightEstimate : public ::testing::TestWithParam<LightCase> {};

TEST_P(LightEstimate, Shade) {
    const LightCase& lc = GetParam();
    makeScene(48, 48, 128);
    // Guards the premise of the whole table: on a darker block, different light levels could end
    // in the same black pixels and a wrong estimate would pass.
    ASSERT_GE(colors[kSnowBlock][BRIGHTNESS], 240);
    g_Settings.nightmode = lc.night;
    g_Settings.skylight = lc.sky;
    const int x = 24, z = 24;
    T(x, z, lc.y) = kSnowBlock;
    // Closes the edge highlight; the light estimate never looks behind.
    if (lc.y + 1 < 128) T(x - 1, z - 1, lc.y + 1) = kDirt;
    for (const Block& b : lc.blocks) T(x + b.dx, z + b.dz, lc.y + b.dy) = b.id;
    for (const Light& l : lc.lights) setLight(x + l.dx, z + l.dz, lc.y + l.dy, l.level);
    setRange(x, z, lc.y, lc.y + 1);
    const int L = lc.expectedL;
    // Skylight decides the formula even when night mode is on as well. L = 15 under skylight takes
    // off 210 - 210 = 0, L = 3 at night takes off 125 - 27 = 98, and L = 0 takes the full 210 or
    // 125.
    const float shade = heightShade(lc.y) - (lc.sky ? 210 - 14 * L : 125 - 9 * L);
    EXPECT_EQ(scene(), expectedSprites({{x, z, lc.y, shade}}));
}

const uint8_t S = kStone;

// The look-up has a fixed order and does not search for the brightest cell: FromAbove gives 9
// although the cell to the right holds 12. Farther cells lose light on the way. In
// RingTwoFrontLess1 the 6 two steps in front counts as 5, and in OpenDarkRingsUseDiagonalLess2 the
// 9 on the diagonal counts as 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, LightEstimate,
    ::testing::Values(
        LightCase{"OwnLight", true, false, 120, {}, {{0, 0, 0, 7}, {0, 0, 1, 12}}, 7},
        LightCase{"TopLevelNight", true, false, 127, {}, {}, 3},
        LightCase{"TopLevelSkyKeepsHeightShade", false, true, 127, {}, {}, 15},
        LightCase{"TopLevelNightAndSky", true, true, 127, {}, {}, 3},
        LightCase{"SkyDarkLosesAll", false, true, 120, {}, {}, 0},
        LightCase{"SkyOwnLightFull", false, true, 120, {}, {{0, 0, 0, 15}}, 15},
        LightCase{"FromAbove", true, false, 120, {}, {{0, 0, 1, 9}, {1, 0, 0, 12}}, 9},
        LightCase{"AboveClosedTakesRight", true, false, 120, {{0, 0, 1, S}}, {{0, 0, 1, 9}, {1, 0, 0, 6}}, 6},
        LightCase{"AboveAndRightClosedTakesFront",
                  true,
                  false,
                  120,
                  {{0, 0, 1, S}, {1, 0, 0, S}},
                  {{0, 0, 1, 9}, {1, 0, 0, 6}, {0, 1, 0, 4}},
                  4},
        LightCase{"RingOneClosedWithDiagonalIsDark",
                  true,
                  false,
                  120,
                  {{1, 0, 0, S}, {0, 1, 0, S}, {0, 0, 1, S}, {1, 1, 1, S}},
                  {{0, 0, 1, 9}, {0, 0, 2, 15}, {1, 1, 2, 15}, {2, 0, 0, 15}},
                  0},
        LightCase{"RingOneClosedNoDiagonalUsesAboveLess1",
                  true,
                  false,
                  120,
                  {{1, 0, 0, S}, {0, 1, 0, S}, {0, 0, 1, S}},
                  {{0, 0, 1, 9}},
                  8},
        LightCase{"RingTwoFallbackDiagonalLess2",
                  true,
                  false,
                  120,
                  {{1, 0, 0, S}, {0, 1, 0, S}, {0, 0, 1, S}},
                  {{0, 0, 1, 1}, {1, 1, 2, 5}},
                  3},
        LightCase{"OpenDarkRingsUseDiagonalLess2", true, false, 120, {}, {{1, 1, 2, 9}}, 7},
        LightCase{"DiagonalSkipsRingOneFallback",
                  true,
                  false,
                  120,
                  {{0, 0, 1, S}, {1, 1, 1, S}},
                  {{0, 0, 1, 5}, {2, 0, 0, 8}},
                  7},
        LightCase{"RingTwoDiagonalStopsFallback", true, false, 120, {{2, 2, 2, S}}, {{1, 1, 2, 9}}, 0},
        LightCase{"NegativeRingTwoCountsAsZero", true, false, 120, {{1, 1, 1, S}}, {}, 0},
        LightCase{"NegativeRingTwoCountsAsZeroSky", false, true, 120, {{1, 1, 1, S}}, {}, 0},
        LightCase{"RingTwoAbove", true, false, 120, {}, {{0, 0, 2, 6}, {2, 0, 0, 12}}, 6},
        LightCase{"RingTwoFrontLess1", true, false, 120, {{1, 0, 0, S}}, {{0, 2, 0, 6}, {2, 0, 0, 12}}, 5},
        LightCase{"RingTwoClosedWithDiagonalIsDark",
                  true,
                  false,
                  120,
                  {{2, 0, 0, S}, {0, 2, 0, S}, {0, 0, 2, S}, {2, 2, 2, S}},
                  {{1, 1, 2, 15}},
                  0},
        LightCase{"BelowTopRingTwoAboveTopIsClosed",
                  true,
                  false,
                  126,
                  {{1, 0, 0, S}, {0, 1, 0, S}},
                  {{1, 1, 1, 15}},
                  0}),
    [](const ::testing::TestParamInfo<LightCase>& i) { return std::string(i.param.name); });

// Columns of one and two levels, drawn in the last drawn column so that the
// neighbour look-ups reach into the border.
TEST(LightEstimateShort, OneAndTwoLevels) {
    // One level has no cell above at all, and with two levels the cell above is already the top
    // one.
    for (unsigned h : {1u, 2u}) {
        makeScene(48, 48, h);
        g_Settings.nightmode = 1;
        T(31, 31, 0) = kSnowBlock;
        // Stone to the right and in front closes both sides, which leaves the cell above as the
        // nearest way for light to come in.
        T(32, 31, 0) = kStone;
        T(31, 32, 0) = kStone;
        setRange(31, 31, 0, 1);
        std::vector<Sprite> want;
        if (h == 1) {
            want.push_back({31, 31, 0, heightShade(0) - 98});  // top level at night: L = 3
        } else {
            T(31, 30, 1) = kSnowBlock;
            setRange(31, 30, 1, 2);
            setLight(31, 31, 1, 6);  // open above: L = 6
            // Column z = 30 comes before z = 31, as the scene loop visits them. Level 1 is the top
            // here, so it gets L = 3 and loses 98; the block at level 0 loses 125 - 9 * 6 = 71.
            want.push_back({31, 30, 1, heightShade(1) - 98});
            want.push_back({31, 31, 0, heightShade(0) - (125 - 54)});
        }
        EXPECT_EQ(scene(), expectedSprites(want)) << "levels " << h;
    }
}

// Every column holds one bright block at level 0; no light anywhere, so the
// light estimate ends dark for every block.
struct EdgeCase {
    bool night, sky;
    unsigned char atBottomLeft, atBottomRight;
};

// The light modes and the edges the pass reaches, e.g. Sky_BottomRight.
std::string caseName(const EdgeCase& c) {
    // The names must differ within the suite. {true, true, 1, 1} becomes
    // NightSky_BottomLeft_BottomRight, and {false, true, 0, 0} becomes Sky_NoEdge.
    std::string n = std::string(c.night ? "Night" : "") + (c.sky ? "Sky" : "");
    if (c.atBottomLeft) n += "_BottomLeft";
    if (c.atBottomRight) n += "_BottomRight";
    if (!c.atBottomLeft && !c.atBottomRight) n += "_NoEdge";
    return n;
}
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << caseName(c); }

class SkylightEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(SkylightEdges, LastRowsKeepHeightShade) {
    const EdgeCase ec = GetParam();
    makeScene(48, 48, 4);
    g_Settings.nightmode = ec.night;
    g_Settings.skylight = ec.sky;
    // The border columns are filled too, although they are not drawn, so that blocks in the last
    // drawn rows also have closed neighbours.
    for (int x = 0; x < 48; ++x)
        for (int z = 0; z < 48; ++z) {
            T(x, z, 0) = kSnowBlock;
            setRange(x, z, 0, 1);
        }
    // Set only now, because makeScene turns both flags on.
    g_Pass.atBottomLeft = ec.atBottomLeft;
    g_Pass.atBottomRight = ec.atBottomRight;
    const Picture got = scene();
    std::vector<Sprite> want;
    for (int x = 16; x < 32; ++x)
        for (int z = 16; z < 32; ++z) {
            const bool edge = (z == 31 && ec.atBottomLeft) || (x == 31 && ec.atBottomRight);
            float shade = heightShade(0);
            // Skylight alone spares the last rows at an edge the pass reaches, while night darkens
            // them like the rest. With L = 0 the loss is the full 210 or 125.
            if (ec.night || (ec.sky && !(edge && !ec.night))) shade -= ec.sky ? 210 : 125;
            want.push_back({x, z, 0, shade});
        }
    EXPECT_EQ(got, expectedSprites(want));
}

INSTANTIATE_TEST_SUITE_P(Cases, SkylightEdges,
                         ::testing::Values(EdgeCase{false, true, 1, 1}, EdgeCase{false, true, 0, 1},
                                           EdgeCase{false, true, 1, 0}, EdgeCase{false, true, 0, 0},
                                           EdgeCase{true, true, 1, 1}, EdgeCase{true, false, 1, 1}),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) { return caseName(i.param); });

TEST(SceneArea, OneChunkMapDrawsOnlyInnerColumns) {
    // A border of 16 columns on each side is there for neighbour look-ups only, so 48x48 leaves
    // the 16x16 columns from 16 to 31.
    makeScene(48, 48, 8);
    for (int x = 0; x < 48; ++x)
        for (int z = 0; z < 48; ++z) {
            T(x, z, 0) = kStone;
            setRange(x, z, 0, 1);
        }
    std::vector<Sprite> want;
    for (int x = 16; x < 32; ++x)
        for (int z = 16; z < 32; ++z) want.push_back({x, z, 0, heightShade(0)});
    EXPECT_EQ(scene(), expectedSprites(want));
}

TEST(SceneArea, NarrowBuffersDrawNothing) {
    // The sizes are 20x48, 32x48 and 48x32. A side of 32 leaves nothing between the borders, and
    // for 20 the difference 20 - 32 is negative, which would wrap to a huge count in unsigned
    // arithmetic.
    for (unsigned mx : {20u, 32u, 48u}) {
        const unsigned mz = mx == 48 ? 32 : 48;
        makeScene(mx, mz, 8);
        for (unsigned x = 0; x < mx; ++x)
            for (unsigned z = 0; z < mz; ++z) {
                for (int y = 0; y < 8; ++y) T(x, z, y) = kStone;
                setRange(x, z, 0, 8);
            }
        EXPECT_TRUE(blank(scene())) << mx << "x" << mz;
        EXPECT_TRUE(blank(paint([] {
            drawCaveOverlay(tu::passTerrain(), sceneOptions(), 3, 5, 0, 0, false);
        }))) << mx
             << "x" << mz;
    }
}

// The loops report progress per row but leave the heading and the final
// 100 % line to the caller.
TEST(SceneArea, ProgressWithoutHeadingOrFinalLine) {
    makeScene(48, 48, 8);
    // The canvas is made in a capture of its own, so that the text checked below comes from the
    // drawing loops alone.
    releaseCanvasState();
    tu::capture([] { createImageBuffer(200, 200, false); });
    for (int overlay : {0, 1}) {
        const std::string out = tu::capture([&] {
            if (overlay)
                drawCaveOverlay(tu::passTerrain(), sceneOptions(), 3, 5, 0, 0, false);
            else
                drawScene(tu::passTerrain(), sceneOptions(), 3, 5, 0, 0, false);
        });
        // rfind with position 0 can match only at the start, so this asks whether the output
        // begins with the zero line.
        EXPECT_EQ(out.rfind("[0.00%]\n", 0), 0u) << out;
        EXPECT_EQ(out.find("100.00"), std::string::npos) << out;
        EXPECT_EQ(out.find("Drawing"), std::string::npos) << out;
    }
}

// Levels run bottom to top inside the range, columns x-major; air is skipped.
TEST(SceneArea, RangeAndOrder) {
    makeScene(48, 64, 10);
    for (int y = 0; y < 10; ++y) {
        // Levels 0, 3, 6 and 9 are air. Of the stone levels 1, 2, 4, 5, 7 and 8, the range 2 to 9
        // leaves out level 1.
        T(20, 30, y) = y % 3 == 0 ? kAir : kStone;
        T(21, 31, y) = kDirt;
    }
    T(20, 31, 4) = kGlass;
    setRange(20, 30, 2, 9);
    setRange(20, 31, 4, 5);
    setRange(21, 31, 3, 3);  // empty range: top not above bottom
    // Levels 2, 5 and 8 have air above them and get the edge highlight.
    std::vector<Sprite> want = {{20, 30, 2, heightShade(2) + 13},
                                {20, 30, 4, heightShade(4)},
                                {20, 30, 5, heightShade(5) + 13},
                                {20, 30, 7, heightShade(7)},
                                {20, 30, 8, heightShade(8) + 13}};
    // The stone at (20, 30) closes one side of the glass, but the side at (19, 31) is air, so it
    // still gets the highlight.
    want.push_back({20, 31, 4, heightShade(4) + 13});
    EXPECT_EQ(scene(), expectedSprites(want));
}

TEST(SceneProjection, StartValuesCropsAndDiskCachePieces) {
    for (int offsetY : {2, 3}) {
        makeScene(48, 64, 12);
        g_Settings.offsetY = offsetY;
        // Corners of the drawn area at the lowest and highest level.
        const int cols[4][2] = {{16, 47}, {16, 16}, {31, 47}, {31, 16}};
        std::vector<Sprite> want;
        for (const auto& c : cols) {
            T(c[0], c[1], 0) = kStone;
            T(c[0], c[1], 11) = kDirt;
            setRange(c[0], c[1], 0, 12);
        }
        // The corners are listed in no particular order; this walk puts them into the scene's
        // order, x first and then z. Levels 0 and 11 are the lowest and the top one, so neither
        // gets the edge highlight.
        for (int x = 16; x < 32; ++x)
            for (int z = 16; z < 48; ++z)
                for (const auto& c : cols)
                    if (c[0] == x && c[1] == z) {
                        want.push_back({x, z, 0, heightShade(0)});
                        want.push_back({x, z, 11, heightShade(11)});
                    }
        Placement memory;
        memory.startX = 9;
        memory.startY = 7;
        memory.cropLeft = 4;
        memory.cropTop = 2;
        Placement piece;
        piece.diskCache = true;
        piece.startX = 500;  // ignored for pieces
        piece.startY = 500;
        // The same blocks are expected in all three placements; only the mapping to pixels
        // changes.
        for (const Placement& pl : {Placement(), memory, piece}) {
            const Picture got = scene(pl);
            EXPECT_FALSE(blank(got));
            EXPECT_EQ(got, expectedSprites(want, pl)) << "offset " << offsetY << " disk " << pl.diskCache;
        }
    }
}

// ---- Biome tint ----

struct BiomeMaps {
    // Grass and tall grass take 3 bytes per map index and leaves take 4, matching the depths the
    // test sets.
    std::vector<uint8_t> grass, tall, leaf;
};

TEST(BiomeTint, ColumnEntriesFollowTheMaps) {
    makeScene(48, 48, 4);
    // Static, because the global colour pointers set below still point into these vectors after
    // the test returns.
    static BiomeMaps maps;
    g_GrasscolorDepth = 3;
    g_FoliageDepth = 4;
    // 65536 entries cover every value a uint16_t index can take; the last pixel uses 65535 to
    // reach the very end.
    maps.grass.assign(65536 * 3, 0);
    maps.tall.assign(65536 * 3, 0);
    maps.leaf.assign(65536 * 4, 0);
    g_Grasscolor = maps.grass.data();
    g_TallGrasscolor = maps.tall.data();
    g_Leafcolor = maps.leaf.data();
    g_BiomeMap = static_cast<uint16_t*>(calloc(48 * 48, sizeof(uint16_t)));
    struct Pixel {
        uint16_t index;
        uint8_t g[3], t[3], f[3];
    };
    // The last drawn column (31, 31) decides what stays in the table.
    const Pixel first{300, {10, 20, 30}, {40, 50, 60}, {10, 5, 202}};
    const Pixel last{65535, {1, 2, 3}, {4, 5, 6}, {250, 250, 250}};
    for (const Pixel& p : {first, last})
        for (int k = 0; k < 3; ++k) {
            maps.grass[p.index * 3 + k] = p.g[k];
            maps.tall[p.index * 3 + k] = p.t[k];
            maps.leaf[p.index * 4 + k] = p.f[k];
        }
    for (int i = 0; i < 48 * 48; ++i) g_BiomeMap[i] = first.index;
    // Same x-major layout as the terrain columns: x * 48 + z.
    g_BiomeMap[31 * 48 + 31] = last.index;
    uint8_t before[256][8];
    // The copy has to be made before drawing, since the scene loop writes each column's tint into
    // the global table.
    std::memcpy(before, colors, sizeof colors);

    // Grass in the first and the last drawn column: each is drawn with its own tint.
    T(16, 16, 0) = kGrass;
    T(31, 31, 0) = kGrass;
    setRange(16, 16, 0, 1);
    setRange(31, 31, 0, 1);
    const Picture got = scene();

    // Compares the three colour bytes of a block and requires its other five to be as they were
    // before drawing.
    auto check = [&](uint8_t id, int r, int g, int b) {
        EXPECT_EQ(colors[id][PRED], r) << int(id);
        EXPECT_EQ(colors[id][PGREEN], g) << int(id);
        EXPECT_EQ(colors[id][PBLUE], b) << int(id);
        for (int k = 3; k < 8; ++k) EXPECT_EQ(colors[id][k], before[id][k]) << int(id) << " byte " << k;
    };
    for (uint8_t id : {2, 106, 111}) check(id, 1, 2, 3);
    for (uint8_t id : {31, 104, 105}) check(id, 4, 5, 6);
    check(18, 250, 250, 250);
    // From 250, 250, 250: red loses 17, green loses 12 and blue stays.
    check(231, 233, 238, 250);
    check(232, 255, 255, 255);  // brightness 250: 250 + 0 + 15/16/15, clamped
    // Id 19 comes right after the leaf id 18 and must stay untouched.
    EXPECT_EQ(std::memcmp(colors[19], before[19], 8), 0);

    // Recompute the expected picture with the table tinted per column by hand.
    auto tint = [](const Pixel& p) {
        // Only the grass ids need a tint here, because grass is the only block in the picture.
        for (uint8_t id : {2, 106, 111})
            for (int k = 0; k < 3; ++k) colors[id][k] = p.g[k];
    };
    free(g_BiomeMap);
    g_BiomeMap = nullptr;  // the expected picture uses the table as set here
    const Picture want = paint([&] {
        Placement pl;
        tint(first);
        setPixel(pl.px(16, 16), pl.py(16, 16, 0), kGrass, heightShade(0), spriteOptions());
        tint(last);
        setPixel(pl.px(31, 31), pl.py(31, 31, 0), kGrass, heightShade(0), spriteOptions());
    });
    EXPECT_EQ(got, want);

    // Leaf kinds with the first pixel: 231 subtracts 17 and 12 (clamped at
    // 0); 232 moves half way to the brightness (81 here) and adds 15/16/15,
    // halving toward zero. Columns are tinted even when nothing in them is
    // drawn.
    ASSERT_EQ(colorBrightness(10, 5, 202), 81);
    // A new map, as the first was freed above. This time all columns carry the first pixel.
    g_BiomeMap = static_cast<uint16_t*>(calloc(48 * 48, sizeof(uint16_t)));
    for (int i = 0; i < 48 * 48; ++i) {
        g_BiomeMap[i] = first.index;
        tu::terrain().heightMap[i] = 0x01FF;
    }
    EXPECT_TRUE(blank(scene()));
    check(231, 0, 0, 202);
    // Half the way to 81 is 71 / 2 = 35 for red, 76 / 2 = 38 for green and -121 / 2 = -60 for
    // blue, which gives 60, 59 and 157.
    check(232, 10 + 35 + 15, 5 + 38 + 16, 202 - 60 + 15);
    free(g_BiomeMap);
    g_BiomeMap = nullptr;
}

// ---- Cave overlay ----

TEST(CaveOverlay, LowestLevelsBlendedWithHeightStrength) {
    for (int offsetY : {2, 3})
        for (bool disk : {false, true}) {
            makeScene(48, 48, 128);
            g_Settings.offsetY = offsetY;
            g_Settings.blendUnderground = 1;
            // 63 and 64 sit on either side of the limit: the overlay draws the lowest 64 levels
            // and leaves out the rest.
            const int levels[] = {0, 10, 63, 64, 100};
            for (int k : levels) {
                T(20, 22, k) = kStone;
                T(21, 22, k) = kGlass;
            }
            // The overlay ignores the height map.
            Placement pl;
            pl.startX = 7;
            pl.startY = 6;
            pl.cropLeft = 1;
            pl.cropTop = 3;
            pl.diskCache = disk;
            const Picture got = paint([&] {
                drawCaveOverlay(tu::passTerrain(), sceneOptions(), pl.startX, pl.startY, pl.cropLeft,
                                pl.cropTop, pl.diskCache);
            });
            const Picture want = paint([&] {
                // Blending depends on the order where sprites overlap, so the calls go column by
                // column and upward within each, like the overlay.
                for (int x : {20, 21})
                    for (int k : levels) {
                        if (k >= 64) continue;
                        // One pixel below the scene sprite of the same block at scale 3.
                        const int qy = pl.py(x, 22, k) + (offsetY == 3 ? 1 : 0);
                        // The strength grows with the level, from 30 * 0.0048 = 0.144 at level 0
                        // to 93 * 0.0048 = 0.4464 at level 63.
                        blendPixel(pl.px(x, 22), qy, T(x, 22, k), float((k + 30) * 0.0048), spriteOptions());
                    }
            });
            EXPECT_FALSE(blank(got));
            EXPECT_EQ(got, want) << "offset " << offsetY << " disk " << disk;
        }
}

}  // namespace
