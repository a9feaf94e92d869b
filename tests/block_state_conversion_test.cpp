// A numeric (Anvil) world converted to block states by the game's rule
// (wb::toPalette) draws the Anvil world's picture in each of the three
// layouts: 1.13's spanning and 1.16's aligned indices hold the same 256
// levels and draw the very same picture; 1.18's root sections keep the
// blocks at their levels in -64 .. 319, so its picture from level 0 up is
// the Anvil one with the rows of the 64 levels above 255 (offsetY * 64)
// added at the top, all of them transparent, and that of all its levels
// has those below 0 added at the bottom as well. Checked by
// day, at night, with sky light, as a cave map, with caves blended, with
// biome tints, in the four orientations, and under a memory budget that
// draws in several passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "planfixture.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

using Lines = std::vector<std::string>;

// Numeric ids of the blocks the world is made of.
enum : uint16_t {
    kStone = 1,
    kGrass = 2,
    kDirt = 3,
    kBedrock = 7,
    kWater = 9,
    kLava = 11,
    kSand = 12,
    kLog = 17,
    kLeaves = 18,
    kGlass = 20,
    kSandstone = 24,
    kTallGrass = 31,
    kWool = 35,
    kFlower = 38,
    kSlab = 44,
    kTorch = 50,
    kOakStairs = 53,
    kSnowLayer = 78,
    kIce = 79,
    kCactus = 81,
    kFence = 85,
    kStainedClay = 159,
    kStainedGlass = 95,
    kQuartz = 155,
    kConcrete = 251,
};

// Biomes whose water keeps its colour under both the rule of numeric
// worlds and that of block-state worlds, with their own grass and leaves.
const uint8_t kBiomes[] = {1, 2, 4, 5, 21, 27, 29, 35, 37};

// Sets the light of every section of air to sky 15, block 0: the game
// leaves such sections out of a numeric chunk, and one that is not there
// reads as that light.
void lightAirSections(wb::AnvilChunk& c) {
    for (int s = 0; s < 16; ++s) {
        const auto first = c.blocks.begin() + s * 4096;
        if (!std::all_of(first, first + 4096, [](uint16_t id) { return id == 0; })) continue;
        for (int y = s * 16; y < s * 16 + 16; ++y)
            for (int lz = 0; lz < 16; ++lz)
                for (int lx = 0; lx < 16; ++lx) {
                    c.setBlockLight(lx, y, lz, 0);
                    c.setSkyLight(lx, y, lz, 15);
                }
    }
}

// Something standing on the ground at (lx, h, lz): wool, stained clay and
// concrete of every colour, trees with leaves of every bit, slabs of both
// halves, stairs, torches, snow layers, plants, glass, fences.
void decorate(wb::AnvilChunk& c, int lx, int lz, int h, uint32_t r) {
    const uint8_t colour = uint8_t((r >> 12) % 16);
    switch (r % 14) {
        case 0: c.set(lx, h, lz, kWool, colour); break;
        case 1: c.set(lx, h, lz, (r >> 8) % 2 ? kStainedClay : kConcrete, colour); break;
        case 2:
            if (lx == 0 || lx == 15 || lz == 0 || lz == 15) break;
            for (int y = h; y < h + 4; ++y)
                c.set(lx, y, lz, kLog, uint8_t((r >> 8) % 4 | ((r >> 10) % 3) << 2));
            for (int dx = -1; dx <= 1; ++dx)
                for (int dz = -1; dz <= 1; ++dz)
                    for (int y = h + 3; y < h + 5; ++y)
                        if (dx != 0 || dz != 0 || y > h + 3)
                            c.set(lx + dx, y, lz + dz, kLeaves, uint8_t((r >> 14) % 16));
            break;
        case 3: c.set(lx, h, lz, kSlab, uint8_t((r >> 8) % 16)); break;
        case 4: c.set(lx, h, lz, kOakStairs, uint8_t((r >> 8) % 8)); break;
        case 5: c.set(lx, h, lz, kTorch, 5); break;
        case 6: c.set(lx, h, lz, kSnowLayer, uint8_t((r >> 8) % 8)); break;
        case 7: c.set(lx, h, lz, kTallGrass, uint8_t(1 + (r >> 8) % 2)); break;
        case 8: c.set(lx, h, lz, kFlower, uint8_t((r >> 8) % 9)); break;
        case 9:
            for (int y = h; y < h + 3; ++y) c.set(lx, y, lz, kCactus);
            break;
        case 10: c.set(lx, h, lz, (r >> 8) % 2 ? kGlass : kStainedGlass, colour); break;
        case 11: c.set(lx, h, lz, kFence); break;
        default: break;
    }
}

// An Anvil chunk: bedrock, stone of the six kinds and dirt up to a ground
// of grass at levels 60 to 67, lakes (some frozen), sand and sandstone
// shores, the blocks of decorate, a torch-lit cave at levels 20 to 23, a
// quartz tower up to level 200 in some chunks, light that varies from
// block to block, and a biome per 4 x 4 columns.
wb::AnvilChunk anvilChunk(int cx, int cz) {
    wb::AnvilChunk c(cx, cz);
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            const int X = cx * 16 + lx, Z = cz * 16 + lz;
            const int h = 60 + int(pf::hash(X / 5, Z / 4, 1) % 8);
            const uint32_t r = pf::hash(X, Z, 2);
            c.set(lx, 0, lz, kBedrock);
            for (int y = 1; y < h; ++y)
                c.set(lx, y, lz, y < h - 4 ? kStone : kDirt, y < h - 4 ? uint8_t(pf::hash(X, y, Z) % 7) : 0);
            if (X % 5 != 0 || Z % 7 != 0)
                for (int y = 20; y < 24; ++y) c.set(lx, y, lz, 0);
            const int lake = int(pf::hash(X / 6, Z / 6, 3) % 4);
            if (lake == 0) {
                for (int y = h - 3; y < h; ++y) c.set(lx, y, lz, kWater);
                if (r % 4 == 0) c.set(lx, h - 1, lz, kIce);
            } else if (lake == 1 && r % 3 == 0) {
                c.set(lx, h - 1, lz, r % 2 ? kSand : kSandstone);
            } else {
                c.set(lx, h - 1, lz, kGrass);
                decorate(c, lx, lz, h, r);
            }
            c.biomes[size_t(lz * 16 + lx)] = kBiomes[pf::hash(X / 4, Z / 4, 4) % 9];
        }
    if ((cx + cz) % 3 == 0)
        for (int y = 60; y < 200; ++y) c.set(8, y, 8, kQuartz);
    c.set(7, 20, 7, kTorch, 5);
    c.set(3, 20, 12, kLava);
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz)
            for (int y = 0; y < 256; ++y) {
                const uint32_t l = pf::hash(cx * 16 + lx + y, cz * 16 + lz - y, 5);
                c.setBlockLight(lx, y, lz, uint8_t(l % 16));
                c.setSkyLight(lx, y, lz, uint8_t(y >= 68 ? 15 - (l >> 8) % 5 : (l >> 8) % 4));
            }
    lightAirSections(c);
    return c;
}

// Colour maps of many colours in the world folder, where a world with a
// biome per column takes them from.
void writeColorMaps(const std::string& dir) {
    std::vector<uint8_t> map(256 * 256 * 3);
    for (size_t i = 0; i < map.size(); ++i) map[i] = uint8_t(i * 7 + i / 768);
    ASSERT_TRUE(tu::writePng(dir + "/grasscolor.png", 256, 256, 2, map));
    for (uint8_t& b : map) b = uint8_t(255 - b);
    ASSERT_TRUE(tu::writePng(dir + "/foliagecolor.png", 256, 256, 2, map));
}

// The chunks of an n x n map: a block of 4 x 4 across its middle (where
// passes meet) and one at each corner.
std::vector<std::pair<int, int>> worldChunks(int n) {
    std::vector<std::pair<int, int>> out = {{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}};
    for (int cx = n / 2 - 2; cx < n / 2 + 2; ++cx)
        for (int cz = n / 2 - 2; cz < n / 2 + 2; ++cz) out.emplace_back(cx, cz);
    return out;
}

struct Layout {
    const char* name;
    wb::PaletteLayout layout;
    int lowest, levels;
};
const Layout kLayouts[] = {
    {"1.13 spanning", wb::PaletteLayout::kSpanning, 0, 256},
    {"1.16 aligned", wb::PaletteLayout::kAligned, 0, 256},
    {"1.18 root", wb::PaletteLayout::kRoot, -64, 384},
};

// Writes the chunks in the Anvil layout (layout null) or converted to
// layout. Returns the world's directory.
std::string writeWorld(const std::string& dir, const std::vector<std::pair<int, int>>& chunks,
                       const Layout* layout) {
    wb::World w(dir);
    for (const auto& xz : chunks) {
        const wb::AnvilChunk c = anvilChunk(xz.first, xz.second);
        if (layout == nullptr)
            w.addAnvilChunk(c);
        else
            w.addPaletteChunk(wb::toPalette(c, layout->layout, layout->lowest, layout->levels));
    }
    w.flushRegions();
    writeColorMaps(w.dir());
    return w.dir();
}

// Whether got is ref with top rows added above it and bottom rows below,
// all of them transparent, and every other pixel the same; else why says
// what differs.
bool sameWithin(const tu::Image& ref, const tu::Image& got, int top, int bottom, std::string& why) {
    if (got.width != ref.width || got.height != ref.height + top + bottom) {
        why = "the pictures are " + std::to_string(ref.width) + "x" + std::to_string(ref.height) + " and " +
              std::to_string(got.width) + "x" + std::to_string(got.height);
        return false;
    }
    size_t drawnAdded = 0, differ = 0;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x) {
            const uint8_t* g = got.px(x, y);
            if (y < top || y >= top + ref.height) {
                drawnAdded += g[3] != 0;
                continue;
            }
            const uint8_t* r = ref.px(x, y - top);
            if (std::memcmp(g, r, 4) == 0) continue;
            if (differ++ == 0)
                why = "first at (" + std::to_string(x) + ", " + std::to_string(y - top) +
                      "): " + std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) +
                      " " + std::to_string(r[3]) + " drawn as " + std::to_string(g[0]) + " " +
                      std::to_string(g[1]) + " " + std::to_string(g[2]) + " " + std::to_string(g[3]) + "; ";
        }
    why +=
        std::to_string(drawnAdded) + " pixels drawn in the added rows, " + std::to_string(differ) + " differ";
    return drawnAdded == 0 && differ == 0;
}

struct ConversionCase {
    std::string name;
    Lines options;
    bool plans;  // also under budgets that draw in several passes
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class BlockStateConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(BlockStateConversion, DrawsTheAnvilPicture) {
    const ConversionCase& cc = GetParam();
    const int offsetY = std::find(cc.options.begin(), cc.options.end(), "-3") != cc.options.end() ? 3 : 2;
    // A map that the budget mem draws in two passes in memory for the
    // 320 levels of the 1.18 world from level 0 up, of which its terrain
    // stores those its blocks reach (as high in every map of these chunks).
    const Layout& tallest = kLayouts[2];
    const std::string base = wb::tempDir("bs-conv");
    const std::string sample = writeWorld(base + "/sample", worldChunks(20), &tallest);
    const uint32_t stored = pf::storedAtFirstOf(sample, 320, 64);
    uint64_t mem = 0;
    const int n = pf::twoPassSide(cc.options, mem, 320, stored);
    ASSERT_GT(n, 0);
    const std::vector<std::pair<int, int>> chunks = worldChunks(n);
    Lines args = {"-from", "0", "0", "-to", std::to_string(n - 1), std::to_string(n - 1)};
    args.insert(args.end(), cc.options.begin(), cc.options.end());

    const pf::Render reference =
        pf::render(args, writeWorld(base + "/anvil", chunks, nullptr), "bs-conv-ref");
    ASSERT_EQ(reference.run.exitCode, 0) << reference.run.out;
    ASSERT_TRUE(reference.read);
    ASSERT_TRUE(pf::hasDrawnPixels(reference.image));

    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const std::string world =
            writeWorld(base + "/" + std::to_string(int(layout.layout)), chunks, &layout);
        if (&layout == &tallest) {
            ASSERT_EQ(pf::storedAtFirstOf(world, 320, 64), stored);
        }
        const std::string banner = "Blocks named by block states (Minecraft 1.13 or later), levels " +
                                   std::to_string(layout.lowest) + " to " +
                                   std::to_string(layout.lowest + layout.levels - 1) + ".\n";
        // The levels the layout adds above 255 and below 0, in rows.
        const int above = (layout.lowest + layout.levels - 256) * offsetY, below = -layout.lowest * offsetY;
        struct Plan {
            const char* name;
            Lines extra;
            const char* passLine;  // a line the plan prints
        };
        std::vector<Plan> plans = {{"one pass", {}, nullptr}};
        if (cc.plans) {
            // The 1.18 world's pieces leave out the rows above the levels
            // its terrain stores.
            const uint64_t diskMiB =
                &layout == &tallest ? pf::diskCacheBudget(cc.options, n, 320, stored) : 2;
            ASSERT_GT(diskMiB, 0u);
            plans.push_back(
                {"disk cache", {"-mem", std::to_string(diskMiB)}, "Choosing disk caching strategy...\n"});
            if (layout.levels == 384)
                plans.push_back({"two passes in memory", {"-mem", std::to_string(mem)}, "Pass 2 of 2...\n"});
        }
        // The whole range draws the very same picture in a canvas taller
        // by the levels below 0, and so does the range from level 0 up. The
        // cave modes are left out of the former: the converted world has air
        // below its bedrock, which opens caves there, and the overlay blends
        // the lowest 64 drawn levels.
        const bool caves = std::find_if(cc.options.begin(), cc.options.end(), [](const std::string& o) {
                               return o == "-cave" || o == "-blendcave";
                           }) != cc.options.end();
        if (below > 0 && !caves) {
            const pf::Render got = pf::render(args, world, "bs-conv-got");
            ASSERT_EQ(got.run.exitCode, 0) << got.run.out;
            EXPECT_EQ(pf::countOf(got.run.out, banner), 1u) << got.run.out;
            ASSERT_TRUE(got.read);
            std::string why;
            EXPECT_TRUE(sameWithin(reference.image, got.image, above, below, why)) << why;
        }
        for (const Plan& plan : plans) {
            SCOPED_TRACE(plan.name);
            Lines a = args;
            a.insert(a.end(), plan.extra.begin(), plan.extra.end());
            if (below > 0) a.insert(a.end(), {"-min", "0"});
            const pf::Render got = pf::render(a, world, "bs-conv-got");
            ASSERT_EQ(got.run.exitCode, 0) << got.run.out;
            const std::string& out = got.run.out;
            EXPECT_EQ(pf::countOf(out, banner), 1u) << out;
            if (plan.passLine == nullptr) {
                EXPECT_EQ(pf::countOf(out, "Pass "), 0u) << out;
            } else {
                EXPECT_EQ(pf::countOf(out, plan.passLine), 1u) << out;
                EXPECT_GT(pf::countOf(out, "Pass "), 1u) << out;
            }
            EXPECT_EQ(pf::countOf(out, "Note:") + pf::countOf(out, "Warning:"), 0u) << out;
            ASSERT_TRUE(got.read);
            std::string why;
            EXPECT_TRUE(sameWithin(reference.image, got.image, above, 0, why)) << why;
        }
    }
}

const ConversionCase kCases[] = {
    {"DayNorth", {"-north"}, true},
    {"NightEast", {"-night", "-east"}, false},
    {"SkylightSouth", {"-skylight", "-south"}, false},
    {"NightSkylightWest", {"-night", "-skylight", "-west"}, true},
    {"CaveWest", {"-cave", "-west"}, false},
    {"CaveSouth", {"-cave", "-south"}, true},
    {"BlendCaveNorth", {"-blendcave", "-north"}, true},
    {"BlendCaveEast", {"-blendcave", "-east"}, false},
    {"BiomesSouth", {"-biomes", "-south"}, true},
    {"BiomesNightWest", {"-biomes", "-night", "-west"}, false},
    {"Scale3BiomesEast", {"-3", "-biomes", "-east"}, false},
};

INSTANTIATE_TEST_SUITE_P(Modes, BlockStateConversion, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConversionCase>& i) { return i.param.name; });

}  // namespace
