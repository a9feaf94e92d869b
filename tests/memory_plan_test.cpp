// Memory plan: the plan itself in process (hand-computed plans and the
// rules every plan keeps), and, through the program, the disk cache: every
// pass's piece and terrain leave room in the budget for the memory a pass
// needs besides them (the program itself, the region reader's buffers, the
// encoders and the piece decoders), and the smallest budgets still end with
// areas of one chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/memory_plan.h"
#include "app/settings.h"
#include "output/canvas.h"
#include "testutil.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

struct PassMemory {
    double pieceMiB = 0, terrainMiB = 0;
};

// Piece and terrain sizes of every pass, from the program's messages.
std::vector<PassMemory> passMemory(const std::string& out) {
    std::vector<PassMemory> passes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        int w = 0, h = 0;
        double mib = 0, light = 0;
        if (sscanf(line.c_str(), "Creating temporary image: %dx%d, 32bpp, %lfMiB", &w, &h, &mib) == 3) {
            passes.push_back({mib, 0});
        } else if (!passes.empty()) {
            const int n = sscanf(line.c_str(), "Terrain takes up %lfMiB, lightmap %lfMiB", &mib, &light);
            if (n >= 1) passes.back().terrainMiB = mib + (n == 2 ? light : 0);
        }
    }
    return passes;
}

struct PlanCase {
    const char* name;
    int budgetMiB;
    std::vector<std::string> mode;
    double maxMiB;  // largest piece plus terrain a pass may take
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class MemoryPlanRun : public ::testing::TestWithParam<PlanCase> {};

TEST_P(MemoryPlanRun, PiecesAndTerrainLeaveTheFixedReserve) {
    const PlanCase& pc = GetParam();
    const std::string base = wb::tempDir(std::string("memplan-") + pc.name);
    wb::World w(base + "/world");
    wb::Chunk c(0, 0);
    c.fill(40, 1);
    c.fillLight(15, 15);
    w.writeChunkFile(c);

    // 24 x 24 chunks: with -mem 9 the first grid whose piece and terrain
    // alone fit (2 x 2 areas, about 8 MiB) leaves too little for the rest.
    std::vector<std::string> args = {"-from", "0",  "0",    "-to",
                                     "23",    "23", "-mem", std::to_string(pc.budgetMiB)};
    args.insert(args.end(), pc.mode.begin(), pc.mode.end());
    args.push_back(w.dir());
    const tu::RunResult r = tu::runVorlith(args, base);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    ASSERT_NE(r.out.find("Choosing disk caching strategy...\n"), std::string::npos);

    const std::vector<PassMemory> passes = passMemory(r.out);
    ASSERT_FALSE(passes.empty());
    for (const PassMemory& p : passes) {
        EXPECT_GT(p.terrainMiB, 0);
        // The messages round to 0.01 MiB.
        EXPECT_LE(p.pieceMiB + p.terrainMiB, pc.maxMiB + 0.02)
            << "piece " << p.pieceMiB << " MiB, terrain " << p.terrainMiB << " MiB";
    }
}

// 8 MiB of every budget stay free, or, for budgets too small for that,
// whatever an area of one chunk leaves: a piece of 67 x 291 pixels and
// 3 x 3 chunks of terrain, 0.36 MiB together.
INSTANTIATE_TEST_SUITE_P(Budgets, MemoryPlanRun,
                         ::testing::Values(PlanCase{"Nine", 9, {}, 1.0},
                                           PlanCase{"NineNight", 9, {"-night"}, 1.0},
                                           PlanCase{"Twelve", 12, {}, 4.0}, PlanCase{"One", 1, {}, 0.36},
                                           PlanCase{"ThirtyRaisedNight", 30, {"-3", "-night"}, 22.0}),
                         [](const ::testing::TestParamInfo<PlanCase>& i) {
                             return std::string(i.param.name);
                         });

// ---- the plan in process ----------------------------------------------------

constexpr uint64_t kMiB = 1048576ull;

struct Map {
    int64_t chunksX, chunksZ;
    bool night;  // terrain with light: half as much again
};

// Sets the settings the size functions read: 128 levels at 2 pixels each.
void setUp(const Map& m) {
    tu::resetGlobals();
    g_Pass.levels = 128;
    g_Settings.nightmode = m.night;
}

// The whole picture of a map (nothing cropped).
uint64_t pictureOf(const Map& m) {
    int w, h;
    return calcImageSize(int(m.chunksX), int(m.chunksZ), 128, g_Settings.offsetY, w, h, false);
}

struct HandCase {
    const char* name;
    Map map;
    uint64_t budget;
    MemoryPlan want;
};
void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

// Plans worked out by hand from the sizes: terrain (X + 2)(Z + 2) 32768
// bytes at 128 levels (1.5 times that with light), a picture of
// (32 (X + Z) + 10) x (256 + 16 (X + Z) + 10) pixels, a piece of the same
// with a margin of 3, 4 bytes a pixel.
const HandCase kHandCases[] = {
    // 22,151,168 + 6,394,256 bytes fit 30 MiB.
    {"OnePass", {24, 24, false}, 30 * kMiB, {0, 0, false}},
    // 28,545,424 bytes exceed 27 MiB; the picture and 220 MiB do too. 1x2:
    // piece 3,857,700 + terrain 11,927,552 + reserve 8 MiB fit.
    {"DiskCacheFirstGrid", {24, 24, false}, 27 * kMiB, {1, 2, true}},
    // Light makes the terrain 33,226,752 bytes: no longer one pass.
    {"LightNeedsPasses", {24, 24, true}, 30 * kMiB, {1, 2, true}},
    // 429,786,512 bytes exceed 400 MiB, the picture (88,868,240) and 220
    // MiB do not: passes into the picture; 1x2 terrain is 173,801,472.
    {"PicturePassesFirstGrid", {100, 100, false}, 400 * kMiB, {1, 2, false}},
    // Picture 758,103,440 bytes; 3x3 areas of 100 x 100 chunks need
    // 1,099,021,712 with it, 3x4 areas of 100 x 75 need 1,015,463,312.
    {"PicturePassesThreeByFour", {300, 300, false}, 1000 * kMiB, {3, 4, false}},
    // 8 MiB reserved leave 1 MiB: 3x3-chunk areas need 1,096,100, the 3x2
    // areas of 11x12 need 876,388.
    {"DiskCacheSmallAreas", {24, 24, false}, 9 * kMiB, {11, 12, true}},
    // 1 MiB leaves room for one-chunk areas only (piece 77,988, terrain
    // 294,912), the reserve shrinking to what is left.
    {"OneChunkAreas", {24, 24, false}, 1 * kMiB, {24, 24, true}},
};

class MemoryPlanByHand : public ::testing::TestWithParam<HandCase> {};

TEST_P(MemoryPlanByHand, IsThePlanWorkedOut) {
    const HandCase& c = GetParam();
    setUp(c.map);
    const MemoryPlan got = planPasses(c.map.chunksX, c.map.chunksZ, 128, 128, c.budget, pictureOf(c.map));
    EXPECT_EQ(got.splitX, c.want.splitX);
    EXPECT_EQ(got.splitZ, c.want.splitZ);
    EXPECT_EQ(got.diskCache, c.want.diskCache);
}

INSTANTIATE_TEST_SUITE_P(Plans, MemoryPlanByHand, ::testing::ValuesIn(kHandCases),
                         [](const ::testing::TestParamInfo<HandCase>& i) {
                             return std::string(i.param.name);
                         });

// Memory one pass of the plan takes, from the size functions.
uint64_t passNeed(const Map& m, int splitX, int splitZ, bool diskCache, uint64_t budget) {
    const int areaX = int((m.chunksX + splitX - 1) / splitX), areaZ = int((m.chunksZ + splitZ - 1) / splitZ);
    if (!diskCache) return tu::terrainSize(areaX, areaZ) + pictureOf(m);
    int w, h;
    const uint64_t oneChunk =
        calcImageSize(1, 1, 128, g_Settings.offsetY, w, h, true) + tu::terrainSize(1, 1);
    const uint64_t spare = budget > oneChunk ? budget - oneChunk : 0;
    return calcImageSize(areaX, areaZ, 128, g_Settings.offsetY, w, h, true) + tu::terrainSize(areaX, areaZ) +
           std::min<uint64_t>(spare, kPassFixedReserve);
}

// Whatever the map and budget: one pass exactly when it fits; otherwise the
// pieces go to disk exactly when the picture and its reserve do not fit,
// the grid is the first of 1x2, 2x2, 2x3, 3x3, ... whose passes fit, and the
// one before it would not.
TEST(MemoryPlanRules, ChosenGridFitsAndTheOneBeforeDoesNot) {
    const Map maps[] = {{1, 1, false}, {24, 24, false},  {24, 24, true},   {7, 90, false},
                        {90, 7, true}, {150, 40, false}, {300, 300, false}};
    const uint64_t budgets[] = {1 * kMiB,  3 * kMiB,   9 * kMiB,    12 * kMiB,
                                40 * kMiB, 300 * kMiB, 1000 * kMiB, kMaxMemoryBudget};
    for (const Map& m : maps) {
        for (uint64_t budget : budgets) {
            SCOPED_TRACE(std::to_string(m.chunksX) + "x" + std::to_string(m.chunksZ) +
                         (m.night ? " night" : "") + ", " + std::to_string(budget / kMiB) + " MiB");
            setUp(m);
            const uint64_t picture = pictureOf(m);
            const MemoryPlan plan = planPasses(m.chunksX, m.chunksZ, 128, 128, budget, picture);
            const bool onePassFits = tu::terrainSize(int(m.chunksX), int(m.chunksZ)) + picture <= budget;
            if (onePassFits) {
                EXPECT_EQ(plan.splitX, 0);
                EXPECT_EQ(plan.splitZ, 0);
                EXPECT_FALSE(plan.diskCache);
                continue;
            }
            EXPECT_EQ(plan.diskCache, picture + kDiskCacheReserve > budget);
            ASSERT_GE(plan.splitX, 1);
            ASSERT_GE(plan.splitZ, 2);
            // The Z split leads by one or the two are equal.
            EXPECT_TRUE(plan.splitZ == plan.splitX || plan.splitZ == plan.splitX + 1)
                << plan.splitX << "x" << plan.splitZ;
            EXPECT_LE(passNeed(m, plan.splitX, plan.splitZ, plan.diskCache, budget), budget);
            if (plan.splitX == 1 && plan.splitZ == 2) continue;
            const int prevX = plan.splitZ == plan.splitX ? plan.splitX - 1 : plan.splitX;
            const int prevZ = plan.splitZ == plan.splitX ? plan.splitZ : plan.splitZ - 1;
            EXPECT_GT(passNeed(m, prevX, prevZ, plan.diskCache, budget), budget)
                << "the grid " << prevX << "x" << prevZ << " would have fitted";
        }
    }
}

// Memory one pass of plan over map m takes when its terrain stores stored
// levels (a disk-cache piece covers the rows of those), and the picture is
// picture bytes.
uint64_t passNeedStoring(const Map& m, const MemoryPlan& plan, uint32_t stored, uint64_t picture,
                         uint64_t budget) {
    const auto terrain = [&](int64_t x, int64_t z) {
        return calcTerrainSize(int(x), int(z), stored, LightOptions{m.night}, false);
    };
    if (plan.splitX == 0) return terrain(m.chunksX, m.chunksZ) + picture;
    const int64_t areaX = (m.chunksX + plan.splitX - 1) / plan.splitX;
    const int64_t areaZ = (m.chunksZ + plan.splitZ - 1) / plan.splitZ;
    if (!plan.diskCache) return terrain(areaX, areaZ) + picture;
    int w, h;
    const auto piece = [&](int64_t x, int64_t z) {
        return calcImageSize(int(x), int(z), stored, g_Settings.offsetY, w, h, true);
    };
    const uint64_t oneChunk = piece(1, 1) + terrain(1, 1);
    const uint64_t spare = budget > oneChunk ? budget - oneChunk : 0;
    return piece(areaX, areaZ) + terrain(areaX, areaZ) + std::min<uint64_t>(spare, kPassFixedReserve);
}

// A world stored in sections is planned for the levels its terrain stores
// at first: never more passes than counting every level, the pieces where
// such a plan puts them (so that planning again for more levels keeps
// them there), and room for the terrain to grow to storedLimit levels and
// not one more.
TEST(MemoryPlanRules, StoredLevelsAndTheRoomToGrow) {
    const Map maps[] = {{1, 1, false},  {24, 24, false},  {24, 24, true},
                        {7, 90, false}, {150, 40, false}, {300, 300, true}};
    const uint64_t budgets[] = {1 * kMiB,   3 * kMiB,    12 * kMiB,       40 * kMiB,
                                300 * kMiB, 1000 * kMiB, kMaxMemoryBudget};
    const std::pair<uint32_t, uint32_t> levelCases[] = {{256, 128}, {256, 144}, {384, 208}, {320, 320}};
    for (const Map& m : maps)
        for (uint64_t budget : budgets)
            for (const auto& lc : levelCases) {
                const uint32_t levels = lc.first, stored = lc.second;
                SCOPED_TRACE(std::to_string(m.chunksX) + "x" + std::to_string(m.chunksZ) +
                             (m.night ? " night, " : ", ") + std::to_string(budget / kMiB) + " MiB, " +
                             std::to_string(stored) + " of " + std::to_string(levels) + " levels");
                setUp(m);
                int w, h;
                const uint64_t picture =
                    calcImageSize(int(m.chunksX), int(m.chunksZ), levels, g_Settings.offsetY, w, h, false);
                const MemoryPlan plan = planPasses(m.chunksX, m.chunksZ, levels, stored, budget, picture);
                const MemoryPlan every = planPasses(m.chunksX, m.chunksZ, levels, levels, budget, picture);
                EXPECT_EQ(plan.diskCache, every.diskCache);
                EXPECT_LE(plan.splitX * plan.splitZ, every.splitX * every.splitZ);
                EXPECT_EQ(every.storedLimit, levels);
                if (passNeedStoring(m, plan, stored, picture, budget) > budget) {
                    // Areas of one chunk, too large for the budget: no plan
                    // made again would do better.
                    EXPECT_EQ((m.chunksX + plan.splitX - 1) / plan.splitX, 1);
                    EXPECT_EQ((m.chunksZ + plan.splitZ - 1) / plan.splitZ, 1);
                    EXPECT_EQ(plan.storedLimit, levels);
                    continue;
                }
                ASSERT_GE(plan.storedLimit, stored);
                ASSERT_LE(plan.storedLimit, levels);
                EXPECT_LE(passNeedStoring(m, plan, plan.storedLimit, picture, budget), budget);
                if (plan.storedLimit < levels) {
                    EXPECT_GT(passNeedStoring(m, plan, plan.storedLimit + 1, picture, budget), budget);
                }
            }
}

TEST(MemoryPlanRules, BudgetCapAndWorkers) {
    struct Case {
        uint64_t requested, budget;
        unsigned workers;
    };
    const Case cases[] = {
        {1 * kMiB, 1 * kMiB, 1},         {16 * kMiB, 16 * kMiB, 1},         {31 * kMiB, 31 * kMiB, 1},
        {32 * kMiB, 32 * kMiB, 2},       {1500 * kMiB, 1500 * kMiB, 93},    {1800 * kMiB, 1800 * kMiB, 112},
        {1801 * kMiB, 1800 * kMiB, 112}, {100000 * kMiB, 1800 * kMiB, 112},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clampBudget(c.requested), c.budget) << c.requested / kMiB << " MiB";
        EXPECT_EQ(workerLimitFor(clampBudget(c.requested)), c.workers) << c.requested / kMiB << " MiB";
    }
}

}  // namespace
