// Memory plan of the disk cache: every pass's piece and terrain leave room in
// the budget for the memory a pass needs besides them (the program itself,
// the region reader's buffers, the encoders and the piece decoders), and the
// smallest budgets still end with areas of one chunk.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"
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

class MemoryPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(MemoryPlan, PiecesAndTerrainLeaveTheFixedReserve) {
    const PlanCase& pc = GetParam();
    const std::string base = wb::tempDir(std::string("memplan-") + pc.name);
    wb::World w(base + "/world");
    wb::Chunk c(0, 0);
    c.fill(40, 1);
    c.fillLight(15, 15);
    w.writeChunkFile(c);

    // 24 x 24 chunks: with -mem 9 the first grid whose piece and terrain
    // alone fit (2 x 2 areas, about 8 MiB) leaves too little for the rest.
    std::vector<std::string> args = {"-from", "0", "0", "-to", "23", "23", "-mem", std::to_string(pc.budgetMiB)};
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
INSTANTIATE_TEST_SUITE_P(Budgets, MemoryPlan,
                         ::testing::Values(PlanCase{"Nine", 9, {}, 1.0}, PlanCase{"NineNight", 9, {"-night"}, 1.0},
                                           PlanCase{"Twelve", 12, {}, 4.0}, PlanCase{"One", 1, {}, 0.36},
                                           PlanCase{"ThirtyRaisedNight", 30, {"-3", "-night"}, 22.0}),
                         [](const ::testing::TestParamInfo<PlanCase>& i) { return std::string(i.param.name); });

}  // namespace
