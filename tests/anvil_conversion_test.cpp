// A McRegion world converted to Anvil (by the game's rule, wb::toAnvil)
// draws the McRegion world's picture, moved down by the 128 levels Anvil
// adds on top: offsetY * 128 rows more at the top of the canvas, all of them
// transparent, and every other pixel the same. Checked in every mode and
// orientation, with -3, in the nether and the end, as an area drawn in one
// pass, in two passes into the picture in memory and through the disk
// cache, and as a whole world cropped to its chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "colors/block_ids.h"
#include "planfixture.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

using Lines = std::vector<std::string>;
using namespace block;

// Which dimension a case draws, and from which folder.
enum class Dimension { kOverworld, kNether, kEnd };

// Sets the light of every 16-level slice of c that holds only air to sky
// 15, block 0: the conversion leaves such sections out, and a section that
// is not there reads as that light.
void lightAirSlicesAsTheConversionDoes(wb::Chunk& c) {
    for (int s = 0; s < 8; ++s) {
        bool air = true;
        for (int lx = 0; lx < 16 && air; ++lx)
            for (int lz = 0; lz < 16 && air; ++lz)
                for (int y = 16 * s; y < 16 * s + 16 && air; ++y) air = c.get(lx, y, lz) == kAir;
        if (!air) continue;
        for (int lx = 0; lx < 16; ++lx)
            for (int lz = 0; lz < 16; ++lz)
                for (int y = 16 * s; y < 16 * s + 16; ++y) {
                    c.setSkyLight(lx, y, lz, 15);
                    c.setBlockLight(lx, y, lz, 0);
                }
    }
}

// Light that varies from block to block: the light modes draw every level
// of it. Sky light is bright above the ground h and dark below.
void varyLight(wb::Chunk& c, int h) {
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz)
            for (int y = 0; y < 128; ++y) {
                const uint32_t l = pf::hash(c.x * 16 + lx + y, c.z * 16 + lz - y, 5);
                c.setBlockLight(lx, y, lz, uint8_t(l % 16));
                c.setSkyLight(lx, y, lz, uint8_t(y >= h ? 15 - (l >> 8) % 5 : (l >> 8) % 4));
            }
}

// Something standing on the ground at (lx, h, lz) of the overworld: wool of
// every colour, trees of the three McRegion kinds (leaves with their decay
// bits), steps and double steps of every McRegion kind, torches, snow,
// plants, and a few other blocks.
void decorate(wb::Chunk& c, int lx, int lz, int h, uint32_t r) {
    switch (r % 16) {
        case 0:
        case 1:
            for (int y = h; y < h + 1 + int(r >> 8) % 3; ++y)
                c.set(lx, y, lz, kWool, uint8_t((r >> 12) % 16));
            break;
        case 2:
            if (lx == 0 || lx == 15 || lz == 0 || lz == 15) break;
            for (int y = h; y < h + 4; ++y) c.set(lx, y, lz, kLog, uint8_t((r >> 8) % 3));
            for (int dx = -1; dx <= 1; ++dx)
                for (int dz = -1; dz <= 1; ++dz)
                    for (int y = h + 3; y < h + 5; ++y)
                        if (dx != 0 || dz != 0 || y > h + 3)
                            c.set(lx + dx, y, lz + dz, kLeaves, uint8_t((r >> 8) % 3 | ((r >> 10) % 3) << 2));
            break;
        case 3: c.set(lx, h, lz, kStep, uint8_t((r >> 8) % 6)); break;
        case 4: c.set(lx, h, lz, kDoubleStep, uint8_t((r >> 8) % 6)); break;
        case 5: c.set(lx, h, lz, kTorch, 5); break;
        case 6: c.set(lx, h, lz, kSnow); break;
        case 7: c.set(lx, h, lz, kTallGrass, uint8_t(1 + (r >> 8) % 2)); break;
        case 8: {
            const uint8_t plants[] = {kDandelion, kRose, kSapling, kBrownMushroom, kRedMushroom, kCrops};
            c.set(lx, h, lz, plants[(r >> 8) % 6], uint8_t((r >> 12) % 3));
            break;
        }
        case 9:
            for (int y = h; y < h + 3; ++y) c.set(lx, y, lz, (r >> 8) % 2 ? kCactus : kSugarCane);
            break;
        case 10: {
            const uint8_t others[] = {kGlass,    kFence,       kPumpkin,   kBricks, kMossStone,
                                      kObsidian, kStoneBricks, kGlassPane, kIce,    kSnowBlock};
            c.set(lx, h, lz, others[(r >> 8) % 10],
                  kStoneBricks == others[(r >> 8) % 10] ? (r >> 12) % 3 : 0);
            break;
        }
        default: break;
    }
}

// Nothing drawn stands at level 127: a McRegion block there has no level
// above it, and its top edge is drawn without the highlight of an open
// edge, while in the Anvil layout level 128 is air and opens it.

// An overworld chunk: bedrock, stone and dirt up to a ground of grass at
// level 60 to 67, lakes of water (some frozen), sand shores, the blocks of
// decorate, and a torch-lit cave at levels 20 to 23 with pillars.
wb::Chunk overworldChunk(int cx, int cz) {
    wb::Chunk c(cx, cz);
    int low = 128;
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            const int X = cx * 16 + lx, Z = cz * 16 + lz;
            const int h = 60 + int(pf::hash(X / 5, Z / 4, 1) % 8);
            low = std::min(low, h);
            c.set(lx, 0, lz, kBedrock);
            for (int y = 1; y < h; ++y) c.set(lx, y, lz, y < h - 4 ? kStone : kDirt);
            const bool pillar = X % 5 == 0 && Z % 7 == 0;
            if (!pillar)
                for (int y = 20; y < 24; ++y) c.set(lx, y, lz, kAir);
            const uint32_t r = pf::hash(X, Z, 2);
            const int lake = int(pf::hash(X / 6, Z / 6, 3) % 4);
            if (lake == 0) {
                for (int y = h - 3; y < h; ++y) c.set(lx, y, lz, kWater);
                if (r % 4 == 0) c.set(lx, h - 1, lz, kIce);
            } else if (lake == 1 && r % 3 == 0) {
                c.set(lx, h - 1, lz, kSand);
            } else {
                c.set(lx, h - 1, lz, kGrass);
                decorate(c, lx, lz, h, r);
            }
        }
    c.set(7, 20, 7, kTorch, 5);
    c.set(3, 20, 12, kLava);
    varyLight(c, low);
    lightAirSlicesAsTheConversionDoes(c);
    return c;
}

// A nether chunk: a bedrock floor and ceiling (levels 0 and 127) around
// netherrack, with a lava sea, soul sand, glowstone and a cave of open
// space, so that the ceiling is taken off (bedrock at 127 included).
wb::Chunk netherChunk(int cx, int cz) {
    wb::Chunk c(cx, cz);
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            const int X = cx * 16 + lx, Z = cz * 16 + lz;
            const uint32_t r = pf::hash(X, Z, 7);
            const int floor = 30 + int(pf::hash(X / 4, Z / 4, 8) % 12);
            const int roof = 90 + int(r % 12);
            c.set(lx, 0, lz, kBedrock);
            c.set(lx, 127, lz, kBedrock);
            for (int y = 1; y < 127; ++y)
                if (y < floor || y >= roof) c.set(lx, y, lz, kNetherrack);
            if (floor < 34)
                for (int y = floor; y < 34; ++y) c.set(lx, y, lz, kLava);
            else if (r % 5 == 0)
                c.set(lx, floor - 1, lz, kSoulSand);
            if (r % 11 == 0) c.set(lx, roof, lz, kGlowstone);
            if (r % 13 == 0) c.set(lx, floor, lz, kFire);
            if (r % 17 == 0) c.set(lx, floor, lz, kBrownMushroom);
        }
    c.set(5, 60, 5, kTorch, 5);
    varyLight(c, 128);
    lightAirSlicesAsTheConversionDoes(c);
    return c;
}

// An end chunk: an island of end stone with obsidian pillars, in the void.
wb::Chunk endChunk(int cx, int cz) {
    wb::Chunk c(cx, cz);
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            const int X = cx * 16 + lx, Z = cz * 16 + lz;
            const uint32_t r = pf::hash(X, Z, 9);
            const int top = 50 + int(pf::hash(X / 3, Z / 3, 10) % 10);
            for (int y = 40 + int(r % 4); y < top; ++y) c.set(lx, y, lz, kEndStone);
            if (r % 23 == 0)
                for (int y = top; y < top + 20; ++y) c.set(lx, y, lz, kObsidian);
        }
    c.set(8, 70, 8, kTorch, 5);
    varyLight(c, 60);
    lightAirSlicesAsTheConversionDoes(c);
    return c;
}

wb::Chunk chunkOf(Dimension d, int cx, int cz) {
    switch (d) {
        case Dimension::kNether: return netherChunk(cx, cz);
        case Dimension::kEnd: return endChunk(cx, cz);
        default: return overworldChunk(cx, cz);
    }
}

// The chunks of the world: a block of 4 x 4 across the middle of an n x n
// map (where the two passes in memory meet) and one at each corner.
std::vector<std::pair<int, int>> worldChunks(int n) {
    std::vector<std::pair<int, int>> out = {{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}};
    for (int cx = n / 2 - 2; cx < n / 2 + 2; ++cx)
        for (int cz = n / 2 - 2; cz < n / 2 + 2; ++cz) out.emplace_back(cx, cz);
    return out;
}

// The folder of dimension d in the world at dir.
std::string dimensionDir(const std::string& dir, Dimension d) {
    return d == Dimension::kNether ? dir + "/DIM-1" : d == Dimension::kEnd ? dir + "/DIM1" : dir;
}

// Writes the world in the McRegion layout (anvil false) or converted to the
// Anvil layout, with the dimension's chunks in its folder. Returns the
// world's directory.
std::string writeWorld(const std::string& dir, Dimension d, const std::vector<std::pair<int, int>>& chunks,
                       bool anvil) {
    wb::World w(dir);
    wb::World dim = d == Dimension::kNether ? w.subworld("DIM-1")
                    : d == Dimension::kEnd  ? w.subworld("DIM1")
                                            : w;
    for (const auto& xz : chunks) {
        const wb::Chunk c = chunkOf(d, xz.first, xz.second);
        if (anvil)
            dim.addAnvilChunk(wb::toAnvil(c));
        else
            dim.addRegionChunk(c);
    }
    dim.flushRegions();
    return w.dir();
}

struct ConversionCase {
    std::string name;
    Lines options;
    Dimension dimension;
    bool wholeWorld;  // the whole world, cropped; else an area of all three plans
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class ConvertedWorld : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertedWorld, DrawsTheMcRegionPictureMovedDown) {
    const ConversionCase& cc = GetParam();
    const int offsetY = std::find(cc.options.begin(), cc.options.end(), "-3") != cc.options.end() ? 3 : 2;
    const int rows = offsetY * 128;
    Lines options = cc.options;
    if (cc.dimension == Dimension::kNether) options.push_back("-hell");
    if (cc.dimension == Dimension::kEnd) options.push_back("-end");

    // The map of the area cases: as large as two passes in memory need
    // for the 256 levels of the Anvil world. The whole world: a few chunks
    // with gaps, cropped.
    // Its terrain stores the levels the blocks reach, as high in every map
    // of these chunks.
    uint64_t mem = 0;
    int n = 0;
    uint32_t stored = 0;
    std::vector<std::pair<int, int>> chunks = {{-3, 2}, {-2, 2}, {-2, 3}, {1, 5}, {2, 5}};
    const std::string base = wb::tempDir("anvil-conv");
    if (!cc.wholeWorld) {
        const std::string sample = writeWorld(base + "/sample", cc.dimension, worldChunks(20), true);
        stored = pf::storedAtFirstOf(dimensionDir(sample, cc.dimension), 256);
        n = pf::twoPassSide(cc.options, mem, 256, stored);
        ASSERT_GT(n, 0);
        chunks = worldChunks(n);
    }
    const std::string mcr = writeWorld(base + "/mcr", cc.dimension, chunks, false);
    const std::string anvil = writeWorld(base + "/anvil", cc.dimension, chunks, true);
    if (!cc.wholeWorld) {
        ASSERT_EQ(pf::storedAtFirstOf(dimensionDir(anvil, cc.dimension), 256), stored);
    }

    Lines args = options;
    if (!cc.wholeWorld) {
        const Lines area = {"-from", "0", "0", "-to", std::to_string(n - 1), std::to_string(n - 1)};
        args.insert(args.begin(), area.begin(), area.end());
    }
    const pf::Render reference = pf::render(args, mcr, "anvil-conv-mcr");
    ASSERT_EQ(reference.run.exitCode, 0) << reference.run.out;
    ASSERT_TRUE(reference.read);
    ASSERT_TRUE(pf::hasDrawnPixels(reference.image));

    enum PlanKind { kOnePass, kMemoryPasses, kDiskCache };
    struct Plan {
        const char* name;
        PlanKind kind;
        Lines extra;
    };
    std::vector<Plan> plans = {{"one pass", kOnePass, {}}};
    if (cc.wholeWorld) {
        plans.push_back({"disk cache", kDiskCache, {"-mem", "1"}});
    } else {
        plans.push_back({"two passes in memory", kMemoryPasses, {"-mem", std::to_string(mem)}});
        // Pieces that leave out the rows above the levels their terrain
        // stores.
        const uint64_t diskMiB = pf::diskCacheBudget(cc.options, n, 256, stored);
        ASSERT_GT(diskMiB, 0u);
        plans.push_back({"disk cache", kDiskCache, {"-mem", std::to_string(diskMiB)}});
    }
    for (const Plan& plan : plans) {
        SCOPED_TRACE(plan.name);
        Lines a = args;
        a.insert(a.end(), plan.extra.begin(), plan.extra.end());
        const pf::Render got = pf::render(a, anvil, "anvil-conv-anvil");
        ASSERT_EQ(got.run.exitCode, 0) << got.run.out;
        const std::string& out = got.run.out;
        EXPECT_EQ(pf::countOf(out, "Anvil world format detected.\n"), 1u) << out;
        EXPECT_EQ(pf::countOf(out, "Choosing disk caching strategy...\n"), plan.kind == kDiskCache ? 1u : 0u);
        const size_t passLines = pf::countOf(out, "Pass ");
        if (plan.kind == kOnePass) {
            EXPECT_EQ(passLines, 0u);
        } else if (plan.kind == kMemoryPasses) {
            EXPECT_EQ(pf::countOf(out, "Pass 2 of 2...\n"), 1u) << out;
        } else if (!cc.wholeWorld) {
            EXPECT_GT(passLines, 20u);
        }
        ASSERT_TRUE(got.read);
        std::string why;
        EXPECT_TRUE(pf::movedDown(reference.image, got.image, rows, why)) << why;
    }
}

std::vector<ConversionCase> conversionCases() {
    const std::pair<const char*, Lines> modes[] = {
        {"Day", {}},
        {"Night", {"-night"}},
        {"Skylight", {"-skylight"}},
        {"NightSkylight", {"-night", "-skylight"}},
        {"Cave", {"-cave"}},
        {"BlendCave", {"-blendcave"}},
    };
    const char* const orientations[][2] = {
        {"North", "-north"}, {"East", "-east"}, {"South", "-south"}, {"West", "-west"}};
    std::vector<ConversionCase> out;
    const auto add = [&](const std::string& name, Lines options, Dimension d, bool whole) {
        out.push_back(ConversionCase{name, std::move(options), d, whole});
    };
    for (const auto& m : modes)
        for (const auto& o : orientations) {
            Lines options = m.second;
            options.push_back(o[1]);
            add(std::string(m.first) + o[0], options, Dimension::kOverworld, false);
        }
    add("Scale3North", {"-3", "-north"}, Dimension::kOverworld, false);
    add("Scale3NightWest", {"-3", "-night", "-west"}, Dimension::kOverworld, false);
    add("NetherDay", {}, Dimension::kNether, false);
    add("NetherNightSouth", {"-night", "-south"}, Dimension::kNether, false);
    add("NetherSkylightWest", {"-skylight", "-west"}, Dimension::kNether, false);
    add("EndDay", {}, Dimension::kEnd, false);
    add("EndSkylightEast", {"-skylight", "-east"}, Dimension::kEnd, false);
    add("WholeWorldDay", {}, Dimension::kOverworld, true);
    add("WholeWorldBlendCaveWest", {"-blendcave", "-west"}, Dimension::kOverworld, true);
    add("WholeWorldNether", {"-skylight"}, Dimension::kNether, true);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Modes, ConvertedWorld, ::testing::ValuesIn(conversionCases()),
                         [](const ::testing::TestParamInfo<ConversionCase>& i) { return i.param.name; });

}  // namespace
