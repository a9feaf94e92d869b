// Terrain preprocessing: occlusion culling at both scales and cave carving.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/layer_options.h"
#include "app/settings.h"
#include "colors/biome_state.h"
#include "colors/colors.h"
#include "render/cave_carving.h"
#include "render/culling.h"
#include "testutil.h"
#include "world/area_loader.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

constexpr uint8_t kAir = 0, kStone = 1, kDirt = 3, kWater = 9, kGlass = 20, kTorch = 50;

// Fresh buffers of mx x mz columns and h levels; the height map is filled
// with a marker value so that untouched entries can be told apart.
void makeBuffers(unsigned mx, unsigned mz, unsigned h, bool light = false) {
    tu::resetGlobals();
    g_Pass.mapsizeX = mx;
    g_Pass.mapsizeZ = mz;
    g_Pass.levels = h;
    const size_t cols = size_t(mx) * mz;
    tu::terrain().cells = static_cast<uint8_t*>(calloc(cols * h, 1));
    tu::terrain().heightMap = static_cast<uint32_t*>(malloc(cols * sizeof(uint32_t)));
    for (size_t i = 0; i < cols; ++i) tu::terrain().heightMap[i] = 0xABCD;
    if (light) {
        tu::terrain().lightSize = cols * ((h + 1) / 2);
        tu::terrain().light = static_cast<uint8_t*>(calloc(tu::terrain().lightSize, 1));
    }
}

// Buffers of mx x mz columns (multiples of 16) and h levels as the terrain
// loader allocates them for the cave overlay, from a world without chunks:
// all air, light buffer "everything lit" (0xFF).
void loadEmptyArea(unsigned mx, unsigned mz, unsigned h) {
    tu::resetGlobals();
    g_Settings.orientation = North;
    g_Settings.blendUnderground = 1;
    g_Pass.fromChunkX = 0;
    g_Pass.toChunkX = int(mx / 16);
    g_Pass.fromChunkZ = 0;
    g_Pass.toChunkZ = int(mz / 16);
    g_Pass.mapsizeX = mx;
    g_Pass.mapsizeZ = mz;
    g_Pass.levels = h;
    const std::string dir = wb::tempDir("preprocess_empty");
    int loaded = -1;
    bool ok = false;
    tu::capture([&] { ok = tu::loadTerrain(dir.c_str(), loaded); });
    ASSERT_TRUE(ok);
    ASSERT_EQ(loaded, 0);
    ASSERT_NE(tu::terrain().light, nullptr);
    ASSERT_EQ(tu::terrain().light[0], 0xFF);
}

uint8_t& T(int x, int z, int y) {
    return tu::terrain().cells[(size_t(x) * g_Pass.mapsizeZ + z) * g_Pass.levels + y];
}
// The height map entry of a column with nothing to draw.
const uint32_t kEmptyRange = packVisibleRange(1, kNothingVisible);
uint32_t HM(int x, int z) { return tu::terrain().heightMap[size_t(x) * g_Pass.mapsizeZ + z]; }
uint8_t& lightByte(int x, int z, int y) {
    return tu::terrain().light[(size_t(x) * g_Pass.mapsizeZ + z) * ((g_Pass.levels + 1) / 2) + y / 2];
}

bool opaque(uint8_t id) { return colors[id][PALPHA] == 255; }

// The visibility rule written out plainly: a block is hidden when an opaque
// block lies on its line of sight (x + t*p, y + t*q, z + t*p), t >= 1, inside
// the drawn area and below the top.
std::vector<uint32_t> directHeightMap(int p, int q) {
    const int mx = g_Pass.mapsizeX, mz = g_Pass.mapsizeZ, h = g_Pass.levels;
    std::vector<uint32_t> out(size_t(mx) * mz, 0xABCD);
    for (int x = 16; x < mx - 16; ++x)
        for (int z = 16; z < mz - 16; ++z) {
            int lowest = int(kNothingVisible), highest = 0;
            for (int y = 0; y < h; ++y) {
                if (T(x, z, y) == kAir) continue;
                bool hidden = false;
                for (int t = 1; x + t * p <= mx - 17 && z + t * p <= mz - 17 && y + t * q <= h - 1; ++t)
                    if (opaque(T(x + t * p, z + t * p, y + t * q))) {
                        hidden = true;
                        break;
                    }
                if (hidden) continue;
                if (lowest == int(kNothingVisible)) lowest = y;
                highest = y;
            }
            out[size_t(x) * mz + z] = packVisibleRange(uint32_t(highest + 1), uint32_t(lowest));
        }
    return out;
}

void cull(int scale) {
    if (scale == 2)
        optimizeTerrain2(tu::passTerrain());
    else
        optimizeTerrain3(tu::passTerrain());
}

struct RandomCase {
    unsigned mx, mz, h;
    unsigned seed;
    double solid;    // share of opaque blocks
    int filled = 0;  // levels from 0 that get blocks, the rest air (0: all)
};

// The buffer sizes, the seed and the filled levels, e.g. 40x64x128_seed11_filled12.
std::string caseName(const RandomCase& r) {
    return std::to_string(r.mx) + "x" + std::to_string(r.mz) + "x" + std::to_string(r.h) + "_seed" +
           std::to_string(r.seed) + (r.filled != 0 ? "_filled" + std::to_string(r.filled) : "");
}
void PrintTo(const RandomCase& r, std::ostream* os) { *os << caseName(r); }

class CullingMatchesDirectRule : public ::testing::TestWithParam<RandomCase> {};

TEST_P(CullingMatchesDirectRule, BothScales) {
    const RandomCase rc = GetParam();
    for (int scale : {2, 3}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        makeBuffers(rc.mx, rc.mz, rc.h);
        ASSERT_TRUE(opaque(kStone));
        ASSERT_FALSE(opaque(kGlass));
        ASSERT_FALSE(opaque(kWater));
        std::mt19937 rng(rc.seed);
        std::uniform_real_distribution<double> u(0, 1);
        // Border columns get blocks too: they must never hide anything.
        for (size_t i = 0; i < size_t(rc.mx) * rc.mz * rc.h; ++i) {
            const double r = rc.filled != 0 && int(i % rc.h) >= rc.filled ? 1.0 : u(rng);
            tu::terrain().cells[i] = r < rc.solid         ? kStone
                                     : r < rc.solid + 0.1 ? kGlass
                                     : r < rc.solid + 0.2 ? kWater
                                                          : kAir;
        }
        const std::vector<uint32_t> expected = directHeightMap(scale == 2 ? 1 : 3, scale == 2 ? 1 : 2);
        tu::capture([&] { cull(scale); });
        for (unsigned x = 0; x < rc.mx; ++x)
            for (unsigned z = 0; z < rc.mz; ++z)
                ASSERT_EQ(HM(x, z), expected[size_t(x) * rc.mz + z]) << "column " << x << "," << z;
    }
}

INSTANTIATE_TEST_SUITE_P(RandomTerrain, CullingMatchesDirectRule,
                         ::testing::Values(RandomCase{48, 48, 128, 1, 0.3}, RandomCase{64, 80, 128, 2, 0.05},
                                           RandomCase{80, 50, 7, 3, 0.2}, RandomCase{50, 70, 1, 4, 0.4},
                                           RandomCase{33, 60, 2, 5, 0.3}, RandomCase{60, 33, 3, 6, 0.3},
                                           RandomCase{70, 70, 64, 7, 0.02}, RandomCase{49, 52, 5, 8, 0.6},
                                           RandomCase{96, 40, 128, 9, 0.01}, RandomCase{56, 44, 37, 10, 0.1},
                                           RandomCase{40, 64, 128, 11, 0.05, 12},
                                           RandomCase{64, 40, 20, 12, 0.05, 17}),
                         [](const ::testing::TestParamInfo<RandomCase>& i) { return caseName(i.param); });

TEST(Culling, FrontBlockHidesRearBlockAtScaleTwoUnlessSeeThrough) {
    for (uint8_t front : {kStone, kGlass}) {
        makeBuffers(48, 48, 16);
        T(20, 20, 5) = kStone;  // rear
        T(21, 21, 6) = front;
        tu::capture([] { optimizeTerrain2(tu::passTerrain()); });
        if (front == kStone)
            EXPECT_EQ(HM(20, 20), kEmptyRange);
        else
            EXPECT_EQ(HM(20, 20), packVisibleRange(6, 5));
        EXPECT_EQ(HM(21, 21), packVisibleRange(7, 6));
    }
}

TEST(Culling, ScaleThreeHidesThreeColumnsBackAndTwoLevelsLower) {
    makeBuffers(48, 48, 16);
    T(26, 26, 9) = kStone;  // front
    T(23, 23, 7) = kStone;  // exactly covered
    T(25, 25, 8) = kStone;  // directly behind: stays visible
    tu::capture([] { optimizeTerrain3(tu::passTerrain()); });
    EXPECT_EQ(HM(23, 23), kEmptyRange);
    EXPECT_EQ(HM(25, 25), packVisibleRange(9, 8));
    EXPECT_EQ(HM(26, 26), packVisibleRange(10, 9));
}

TEST(Culling, EmptyAndFullyHiddenColumnsGetEmptyRange) {
    for (int scale : {2, 3}) {
        makeBuffers(48, 48, 20);
        const int p = scale == 2 ? 1 : 3, q = scale == 2 ? 1 : 2;
        for (int y = 0; y < 4; ++y) {
            T(18, 18, y) = kDirt;
            T(18 + p, 18 + p, y + q) = kStone;
        }
        tu::capture([&] { cull(scale); });
        EXPECT_EQ(HM(18, 18), kEmptyRange);  // all hidden
        EXPECT_EQ(HM(30, 17), kEmptyRange);  // only air
        EXPECT_EQ(HM(18 + p, 18 + p), packVisibleRange(q + 4, q));
        // Border columns keep what was there.
        EXPECT_EQ(HM(15, 20), 0xABCD);
        EXPECT_EQ(HM(20, 32), 0xABCD);
    }
}

TEST(Culling, BorderColumnsAndLevelsAboveTopHideNothing) {
    for (int scale : {2, 3}) {
        makeBuffers(48, 48, 10);
        const int p = scale == 2 ? 1 : 3, q = scale == 2 ? 1 : 2;
        T(31, 31, 2) = kStone;              // last drawn column
        T(31 + p, 31 + p, 2 + q) = kStone;  // in the border
        T(20, 20, 9) = kStone;              // nothing above the top hides it
        T(20, 20, 9 - q) = kStone;
        T(20 - p, 20 - p, 9 - q) = kStone;  // hidden by (20, 20, 9)
        tu::capture([&] { cull(scale); });
        EXPECT_EQ(HM(31, 31), packVisibleRange(3, 2));
        EXPECT_EQ(HM(20, 20), packVisibleRange(10, 9 - q));
        EXPECT_EQ(HM(20 - p, 20 - p), kEmptyRange);
    }
}

TEST(Culling, SmallBuffersWriteNothingAndPrintHeader) {
    for (int scale : {2, 3})
        for (unsigned mx : {20u, 32u, 48u}) {
            const unsigned mz = mx == 48 ? 32 : 48;
            makeBuffers(mx, mz, 8);
            for (size_t i = 0; i < size_t(mx) * mz * 8; ++i) tu::terrain().cells[i] = kStone;
            const std::string out = tu::capture([&] { cull(scale); });
            EXPECT_EQ(out.rfind("Optimizing terrain...\n", 0), 0u) << out;
            EXPECT_NE(out.find("[100.00%]\n"), std::string::npos);
            for (size_t i = 0; i < size_t(mx) * mz; ++i) ASSERT_EQ(tu::terrain().heightMap[i], 0xABCD);
        }
}

// ---- Cave carving ----

struct CarveCase {
    const char* name;
    std::vector<uint8_t> topDown;   // the column from the top level down
    std::vector<bool> explored;     // per level, top down; empty: all explored
    std::vector<uint8_t> expected;  // the carved column, top down
};

void PrintTo(const CarveCase& c, std::ostream* os) { *os << c.name; }

class Carving : public ::testing::TestWithParam<CarveCase> {};

TEST_P(Carving, Column) {
    const CarveCase& cc = GetParam();
    const unsigned h = cc.topDown.size();
    // One column and a neighbour that gets the same content; carving covers
    // the whole buffer, border included.
    makeBuffers(1, 2, h, true);
    for (int z = 0; z < 2; ++z)
        for (unsigned i = 0; i < h; ++i) {
            const int y = h - 1 - i;
            T(0, z, y) = cc.topDown[i];
            const bool ex = cc.explored.empty() || cc.explored[i];
            uint8_t& b = lightByte(0, z, y);
            b = uint8_t((b & ((y & 1) ? 0x0F : 0xF0)) | (ex ? ((y & 1) ? 0x70 : 0x07) : 0));
        }
    const std::string out = tu::capture([] { undergroundMode(tu::passTerrain(), passArea(), false); });
    EXPECT_EQ(out.rfind("Exploring underground...\n", 0), 0u) << out;
    for (int z = 0; z < 2; ++z)
        for (unsigned i = 0; i < h; ++i)
            EXPECT_EQ(int(T(0, z, h - 1 - i)), int(cc.expected[i])) << "level " << h - 1 - i;
}

constexpr uint8_t S_ = kStone, A_ = kAir, W_ = kWater, G_ = 2, L_ = 18, N_ = 78, K_ = 231;

INSTANTIATE_TEST_SUITE_P(
    Cases, Carving,
    ::testing::Values(
        CarveCase{
            "ThreeAboveGapKeepTwoFloor", {S_, S_, S_, A_, S_, S_, S_}, {}, {A_, A_, A_, A_, S_, S_, A_}},
        CarveCase{"OneAboveGapDoesNotCount", {S_, A_, S_, S_, S_}, {}, {A_, A_, A_, A_, A_}},
        CarveCase{"TwoAboveGapDoesNotCount", {A_, S_, S_, A_, S_, S_}, {}, {A_, A_, A_, A_, A_, A_}},
        CarveCase{"ExploredWaterDoesNotUseFloor",
                  {S_, S_, S_, A_, W_, W_, S_, S_, S_},
                  {},
                  {A_, A_, A_, A_, W_, W_, S_, S_, A_}},
        CarveCase{"GrassLeavesSnowAlwaysGo",
                  {S_, S_, S_, A_, G_, S_, A_, L_, N_, S_},
                  {},
                  {A_, A_, A_, A_, A_, S_, A_, A_, A_, A_}},
        CarveCase{"OtherLeafKindsStay", {S_, S_, S_, A_, K_, K_, K_}, {}, {A_, A_, A_, A_, K_, K_, A_}},
        CarveCase{"UnexploredFloorGoes",
                  {S_, S_, S_, A_, S_, S_, S_},
                  {true, true, true, true, false, true, true},
                  {A_, A_, A_, A_, A_, S_, A_}},
        CarveCase{"UnexploredWaterGoes",
                  {S_, S_, S_, A_, W_, S_, S_},
                  {true, true, true, true, false, true, true},
                  {A_, A_, A_, A_, A_, S_, A_}},
        // After the floor, a single block between two gaps still counts as a roof.
        CarveCase{"CountNeverResetsOncePastTwo",
                  {S_, S_, S_, A_, S_, S_, A_, S_, A_, S_},
                  {},
                  {A_, A_, A_, A_, S_, S_, A_, S_, A_, S_}},
        CarveCase{"GapInsideFloorRefillsIt",
                  {S_, S_, S_, A_, S_, A_, S_, S_, S_},
                  {},
                  {A_, A_, A_, A_, S_, A_, S_, S_, A_}}),
    [](const ::testing::TestParamInfo<CarveCase>& i) { return std::string(i.param.name); });

// ---- Explored mask from torches (cave overlay) ----

// Expected mask byte for column (x, z) and byte index i after torches at the
// given places, following the marking box of the overlay.
struct Torch {
    int x, z, y;
};
bool markedByTorches(const std::vector<Torch>& torches, int x, int z, int i) {
    const int mx = g_Pass.mapsizeX, mz = g_Pass.mapsizeZ, h = g_Pass.levels;
    if (x < 16 || x >= mx - 16 || z < 16 || z >= mz - 16) return false;
    for (const Torch& t : torches) {
        if (t.y >= (h < 64 ? h : 64) - 1) continue;
        if (x < t.x - 18 || x > t.x + 17 || z < t.z - 18 || z > t.z + 17) continue;
        for (int ly = t.y - 9; ly <= t.y + 7; ly += 2) {
            if (ly < 0) continue;
            if (ly >= h - 1) break;
            if (ly / 2 == i) return true;
        }
    }
    return false;
}

struct TorchCase {
    unsigned mx, mz, h;
    std::vector<Torch> torches;
};

// The level count and every torch, e.g. H128_20_60_10.
std::string caseName(const TorchCase& c) {
    std::string n = "H" + std::to_string(c.h);
    for (const Torch& t : c.torches)
        n += "_" + std::to_string(t.x) + "_" + std::to_string(t.z) + "_" + std::to_string(t.y);
    return n;
}
void PrintTo(const TorchCase& c, std::ostream* os) { *os << caseName(c); }

class TorchMask : public ::testing::TestWithParam<TorchCase> {};

TEST_P(TorchMask, MarksBoxAroundTorches) {
    const TorchCase& tc = GetParam();
    ASSERT_NO_FATAL_FAILURE(loadEmptyArea(tc.mx, tc.mz, tc.h));
    for (const Torch& t : tc.torches) T(t.x, t.z, t.y) = kTorch;
    const std::string out = tu::capture([] { undergroundMode(tu::passTerrain(), passArea(), true); });
    EXPECT_EQ(out.rfind("Exploring underground...\n", 0), 0u);
    EXPECT_NE(out.find("[100.00%]\n"), std::string::npos);
    const int s = (tc.h + 1) / 2;
    for (unsigned x = 0; x < tc.mx; ++x)
        for (unsigned z = 0; z < tc.mz; ++z)
            for (int i = 0; i < s; ++i) {
                const uint8_t want = markedByTorches(tc.torches, x, z, i) ? 0xFF : 0x00;
                ASSERT_EQ(int(tu::terrain().light[(size_t(x) * tc.mz + z) * s + i]), int(want))
                    << "column " << x << "," << z << " byte " << i;
            }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TorchMask,
    ::testing::Values(TorchCase{80, 80, 128, {{20, 60, 10}}},                 // clipped at low x, high z
                      TorchCase{80, 80, 128, {{40, 40, 62}}},                 // highest level that marks
                      TorchCase{80, 80, 128, {{40, 40, 63}, {40, 40, 100}}},  // too high: nothing
                      TorchCase{64, 64, 10, {{30, 30, 8}, {40, 40, 9}}},      // top levels of a short column
                      TorchCase{64, 64, 11, {{30, 30, 9}}},                   // odd level count
                      TorchCase{48, 48, 1, {{20, 20, 0}}},                    // a single level
                      TorchCase{64, 64, 128, {{16, 16, 0}, {47, 47, 3}}},
                      // boxes that start or end one row past a multiple of 16 rows
                      TorchCase{100, 80, 128, {{31, 30, 20}, {65, 50, 40}}}),
    [](const ::testing::TestParamInfo<TorchCase>& i) { return caseName(i.param); });

TEST(TorchMaskTest, MarkingTorchBecomesAirHighTorchMarksNothing) {
    ASSERT_NO_FATAL_FAILURE(loadEmptyArea(48, 48, 128));
    // A torch lying on a cave floor: roof of three blocks, air, torch, stone.
    for (int y = 12; y <= 14; ++y) T(24, 24, y) = kStone;
    T(24, 24, 10) = kTorch;
    for (int y = 7; y <= 9; ++y) T(24, 24, y) = kStone;
    // A torch at level 63 marks nothing: its own cave floor stays unexplored.
    for (int y = 66; y <= 68; ++y) T(30, 30, y) = kStone;
    T(30, 30, 63) = kTorch;  // levels 64, 65 are air
    T(30, 30, 62) = kStone;
    tu::capture([] { undergroundMode(tu::passTerrain(), passArea(), true); });
    // The consumed torch leaves the gap open, so the two stones below it form the floor.
    EXPECT_EQ(T(24, 24, 10), kAir);
    EXPECT_EQ(T(24, 24, 9), kStone);
    EXPECT_EQ(T(24, 24, 8), kStone);
    EXPECT_EQ(T(24, 24, 7), kAir);
    // The high torch's column lies inside the low torch's box, but at levels
    // that box does not reach: unexplored, so everything goes.
    EXPECT_EQ(T(30, 30, 63), kAir);
    EXPECT_EQ(T(30, 30, 62), kAir);
    EXPECT_EQ(lightByte(30, 30, 63), 0);
}

// The overlay's mask rebuild on terrain loaded normally: the loader fills the
// light buffer with "everything lit", which must be dropped before the torches
// mark their surroundings.
TEST(TorchMaskTest, LoadedTerrainIsExploredOnlyNearTorches) {
    tu::resetGlobals();
    const std::string dir = wb::tempDir("preprocess_torch") + "/world";
    wb::World world(dir);
    for (int cx = 0; cx < 4; ++cx) {
        wb::Chunk c(cx, 0);
        for (int lx = 0; lx < 16; ++lx)
            for (int lz = 0; lz < 16; ++lz)
                for (int y : {16, 17, 18, 20, 21, 22}) c.set(lx, y, lz, kStone);
        if (cx == 0) c.set(5, 19, 5, kTorch);
        world.writeChunkFile(c);
    }
    g_Settings.orientation = North;
    g_Settings.blendUnderground = 1;
    g_Pass.fromChunkX = -1;
    g_Pass.toChunkX = 5;
    g_Pass.fromChunkZ = -1;
    g_Pass.toChunkZ = 2;
    g_Pass.mapsizeX = 96;
    g_Pass.mapsizeZ = 48;
    g_Pass.levels = 128;
    int loaded = 0;
    tu::capture([&] { ASSERT_TRUE(tu::loadTerrain(dir.c_str(), loaded)); });
    ASSERT_EQ(loaded, 4);
    ASSERT_EQ(T(21, 21, 19), kTorch);
    tu::capture([] { undergroundMode(tu::passTerrain(), passArea(), true); });
    // The torch at column (21, 21) reaches columns up to x = 38.
    for (int x : {16, 21, 38, 39, 60, 79})
        for (int z : {16, 21, 31}) {
            const bool near = x <= 38;
            EXPECT_EQ(T(x, z, 22), kAir);
            EXPECT_EQ(T(x, z, 19), kAir);
            EXPECT_EQ(T(x, z, 18), near ? kStone : kAir) << x << "," << z;
            EXPECT_EQ(T(x, z, 17), near ? kStone : kAir) << x << "," << z;
            EXPECT_EQ(T(x, z, 16), kAir);
        }
}

}  // namespace
