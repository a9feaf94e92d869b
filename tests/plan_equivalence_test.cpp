// One pass, passes into the picture held in memory and the disk cache draw
// the same pixels in every mode and orientation, on a world full of
// see-through blocks (lakes of water under ice, glass, leaves) over
// torch-lit caves, whose pass and piece borders cut through all of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "colors/block_ids.h"
#include "output/canvas.h"
#include "planfixture.h"
#include "testutil.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

using block::kDirt;
using block::kGlass;
using block::kGrass;
using block::kIce;
using block::kLeaves;
using block::kLog;
using block::kStone;
using block::kTorch;
using block::kWater;

// A chunk of ground at level 40 or so over a cave layer (levels 20 to 22,
// with pillars) lit by a few torches; lakes
// of water, some under ice; glass towers; trees of leaves. Block and sky
// light vary from block to block, for the light modes.
wb::Chunk seeThroughChunk(int cx, int cz) {
    wb::Chunk c(cx, cz);
    for (int lx = 0; lx < 16; ++lx) {
        for (int lz = 0; lz < 16; ++lz) {
            const int X = cx * 16 + lx, Z = cz * 16 + lz;
            const uint32_t h0 = pf::hash(X, Z, 1);
            const int h = 40 + static_cast<int>(pf::hash(X / 4, Z / 3, 2) % 5);
            for (int y = 0; y < h; ++y) c.set(lx, y, lz, y < h - 3 ? kStone : kDirt);
            c.set(lx, h - 1, lz, kGrass);
            const bool pillar = X % 6 == 0 && Z % 6 == 0;
            if (!pillar)
                for (int y = 20; y <= 22; ++y) c.set(lx, y, lz, 0);
            if (!pillar && h0 % 5 == 0) c.set(lx, 19, lz, kWater);  // puddles on the cave floor
            // Torches in some chunks only, near the chunk's corners: the
            // light of one reaches 17 or 18 columns into the chunks around.
            const bool torch = (lx == 14 && lz == 1 && cx % 3 == 0 && cz % 3 == 0) ||
                               (lx == 1 && lz == 14 && cx % 3 == 1 && cz % 4 == 2) ||
                               (lx == 3 && lz == 12 && cx % 5 == 2 && cz % 5 == 4);
            if (torch) c.set(lx, 20, lz, kTorch);
            const int lake = (X / 7 + Z / 5) % 3;
            if (lake == 0) {
                for (int y = h - 4; y < h; ++y) c.set(lx, y, lz, kWater);
                if (h0 % 3 == 0) c.set(lx, h - 1, lz, kIce);
            } else if (h0 % 17 == 0) {
                for (int y = h; y < h + 6; ++y) c.set(lx, y, lz, kGlass);
            } else if (h0 % 13 == 0 && lx > 0 && lx < 15 && lz > 0 && lz < 15) {
                for (int y = h; y < h + 4; ++y) c.set(lx, y, lz, kLog);
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dz = -1; dz <= 1; ++dz)
                        for (int y = h + 3; y < h + 6; ++y)
                            if (dx != 0 || dz != 0 || y > h + 3) c.set(lx + dx, y, lz + dz, kLeaves);
            }
            for (int y = 0; y < 128; ++y) {
                const uint32_t l = pf::hash(X + y, Z - y, 4);
                c.setBlockLight(lx, y, lz, static_cast<uint8_t>(l % 16));
                c.setSkyLight(lx, y, lz, static_cast<uint8_t>(y >= h ? 15 - (l >> 8) % 6 : (l >> 8) % 3));
            }
        }
    }
    return c;
}

void writeChunks(wb::World& w, int x0, int z0, int nx, int nz) {
    for (int cx = x0; cx < x0 + nx; ++cx)
        for (int cz = z0; cz < z0 + nz; ++cz) w.writeChunkFile(seeThroughChunk(cx, cz));
}

// A texture atlas of 16 x 16 tiles, each of its own colours; a third of the
// tiles are opaque, so that some special shapes (torches, fences) become
// opaque blocks.
std::string writeTexture(const std::string& dir) {
    std::vector<uint8_t> px(256 * 256 * 4);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = &px[(size_t(y) * 256 + x) * 4];
            const int tile = (y / 16) * 16 + x / 16;
            const uint32_t h = pf::hash(x, y, 9);
            p[0] = uint8_t(h);
            p[1] = uint8_t(h >> 8);
            p[2] = uint8_t(tile * 11);
            p[3] = tile % 3 == 0 ? 255 : uint8_t(100 + (h >> 16) % 156);
        }
    const std::string path = dir + "/terrain.png";
    EXPECT_TRUE(tu::writePng(path, 256, 256, 6, px));
    return path;
}

using pf::Render;
using pf::render;

struct ModeCase {
    const char* name;
    std::vector<std::string> options;
    int orientation;  // North 0, East 1, South 2, West 3
};

const char* const kOrientations[] = {"North", "East", "South", "West"};
const char* const kOrientationOptions[] = {"-north", "-east", "-south", "-west"};

std::string caseName(const ModeCase& c) { return std::string(c.name) + kOrientations[c.orientation]; }
void PrintTo(const ModeCase& c, std::ostream* os) { *os << caseName(c); }

class PlansDrawTheSamePicture : public ::testing::TestWithParam<ModeCase> {};

// A map big enough for two passes in memory, with the world around the
// border between them and at the map's corners: one pass, two passes in
// memory and hundreds of disk-cache pieces. Then a small map around the
// same world: one pass and disk caches of a few MiB.
TEST_P(PlansDrawTheSamePicture, OnePassMemoryPassesAndDiskCache) {
    const ModeCase mc = GetParam();
    std::vector<std::string> options = mc.options;
    const std::string base = wb::tempDir("plans-eq");
    wb::World w(base + "/world");
    for (std::string& o : options)
        if (o == "TEXTURE") o = writeTexture(base);
    if (std::find(options.begin(), options.end(), "-biomes") != options.end()) {
        ASSERT_TRUE(wb::addBiomes(w.dir(), 0, 2));
    }
    options.push_back(kOrientationOptions[mc.orientation]);

    uint64_t mem = 0;
    const int n = pf::twoPassSide(options, mem);
    ASSERT_GT(n, 0);
    writeChunks(w, n / 2 - 3, n / 2 - 3, 6, 6);
    writeChunks(w, 0, 0, 2, 2);
    writeChunks(w, n - 2, n - 2, 2, 2);
    writeChunks(w, 0, n - 2, 2, 2);
    writeChunks(w, n - 2, 0, 2, 2);

    const auto with = [&](int from, int to, std::vector<std::string> extra) {
        std::vector<std::string> a = {"-from", std::to_string(from), std::to_string(from),
                                      "-to",   std::to_string(to),   std::to_string(to)};
        a.insert(a.end(), options.begin(), options.end());
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    const Render single = render(with(0, n - 1, {}), w.dir(), "plans-eq-single");
    ASSERT_EQ(single.run.exitCode, 0) << single.run.out;
    ASSERT_TRUE(single.read);
    ASSERT_TRUE(pf::hasDrawnPixels(single.image));
    EXPECT_EQ(pf::countOf(single.run.out, "Pass "), 0u);

    const Render memory = render(with(0, n - 1, {"-mem", std::to_string(mem)}), w.dir(), "plans-eq-memory");
    ASSERT_EQ(memory.run.exitCode, 0) << memory.run.out;
    EXPECT_EQ(pf::countOf(memory.run.out, "Pass 2 of 2...\n"), 1u);
    EXPECT_EQ(pf::countOf(memory.run.out, "Choosing disk caching strategy..."), 0u);
    EXPECT_TRUE(single.image.rgba == memory.image.rgba)
        << "two passes: " << pf::mismatch(single.image, memory.image);

    const Render disk = render(with(0, n - 1, {"-mem", "2"}), w.dir(), "plans-eq-disk");
    ASSERT_EQ(disk.run.exitCode, 0) << disk.run.out;
    EXPECT_GT(pf::countOf(disk.run.out, "Pass "), 100u);
    EXPECT_TRUE(single.image.rgba == disk.image.rgba) << "-mem 2: " << pf::mismatch(single.image, disk.image);

    // The small map: the middle of the world and the chunks around it.
    const int from = n / 2 - 4, to = n / 2 + 3;
    const Render small = render(with(from, to, {}), w.dir(), "plans-eq-small");
    ASSERT_EQ(small.run.exitCode, 0) << small.run.out;
    for (const char* budget : {"1", "3"}) {
        const Render cached = render(with(from, to, {"-mem", budget}), w.dir(), "plans-eq-small-disk");
        ASSERT_EQ(cached.run.exitCode, 0) << cached.run.out;
        EXPECT_EQ(pf::countOf(cached.run.out, "Choosing disk caching strategy..."), 1u);
        EXPECT_TRUE(small.image.rgba == cached.image.rgba)
            << "small map, -mem " << budget << ": " << pf::mismatch(small.image, cached.image);
    }
}

// A whole world of the region layout, cropped to its chunks, with gaps
// between them: one pass and the disk cache of pieces clipped at the
// cropped picture's edges, for the modes whose light or caves reach across
// pieces.
TEST(WholeWorldPlans, DiskCacheDrawsTheOnePassPictureInLightAndCaveModes) {
    for (const std::vector<std::string>& mode : std::vector<std::vector<std::string>>{
             {"-blendcave"}, {"-cave"}, {"-skylight"}, {"-night", "-west"}}) {
        const std::string base = wb::tempDir("plans-eq-whole");
        wb::World w(base + "/world");
        for (int cx = -3; cx < 3; ++cx)
            for (int cz = 2; cz < 8; ++cz)
                if ((cx + cz) % 4 != 0) w.addRegionChunk(seeThroughChunk(cx, cz));
        w.flushRegions();
        const Render single = render(mode, w.dir(), "plans-eq-whole-single");
        ASSERT_EQ(single.run.exitCode, 0) << single.run.out;
        ASSERT_TRUE(single.read);
        std::vector<std::string> cached = mode;
        cached.insert(cached.end(), {"-mem", "1"});
        const Render disk = render(cached, w.dir(), "plans-eq-whole-disk");
        ASSERT_EQ(disk.run.exitCode, 0) << disk.run.out;
        EXPECT_EQ(pf::countOf(disk.run.out, "Choosing disk caching strategy...\n"), 1u);
        EXPECT_TRUE(single.image.rgba == disk.image.rgba)
            << mode[0] << ": " << pf::mismatch(single.image, disk.image);
    }
}

std::vector<ModeCase> allModeCases() {
    const std::vector<std::pair<const char*, std::vector<std::string>>> modes = {
        {"Day", {}},
        {"Night", {"-night"}},
        {"Skylight", {"-skylight"}},
        {"NightSkylight", {"-night", "-skylight"}},
        {"Cave", {"-cave"}},
        {"BlendCave", {"-blendcave"}},
        {"BlendAll", {"-blendall"}},
        {"Scale3", {"-3"}},
        {"Biomes", {"-biomes"}},
        {"Texture", {"-texture", "TEXTURE"}},
    };
    std::vector<ModeCase> v;
    for (const auto& m : modes)
        for (int o = 0; o < 4; ++o) v.push_back(ModeCase{m.first, m.second, o});
    return v;
}

std::string modeCaseName(const ::testing::TestParamInfo<ModeCase>& i) { return caseName(i.param); }

INSTANTIATE_TEST_SUITE_P(ModesAndOrientations, PlansDrawTheSamePicture, ::testing::ValuesIn(allModeCases()),
                         modeCaseName);

}  // namespace
