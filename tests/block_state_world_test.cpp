// Worlds of block-state chunks through the program: unfinished chunks left
// out without a warning and damaged ones counted, chunks whose light was
// never computed drawn; the levels of a 1.18 world and the -min and -max
// that reach past them; mod blocks noted by name and position, or drawn as
// the family their name shows; the nether and the end of 1.18.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planfixture.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

using Lines = std::vector<std::string>;
using wb::PaletteLayout;

// What pf::mismatch says of two equal pictures.
const char* const kSame = "0 pixels differ; ";

// Chunk (cx, cz) of the layout: stone up to level 40 + cx + 2 cz, grass on
// top, from the layout's lowest level up (-64 in the root layout).
wb::PaletteChunk groundChunk(int cx, int cz, PaletteLayout layout) {
    const int lowest = layout == PaletteLayout::kRoot ? -64 : 0;
    wb::PaletteChunk c(cx, cz, layout, lowest, 320 - lowest);
    const int top = 40 + cx + 2 * cz;
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) {
            for (int y = lowest; y < top; ++y) c.set(lx, y, lz, "minecraft:stone");
            c.set(lx, top, lz, c.state("minecraft:grass_block", {{"snowy", "false"}}));
        }
    return c;
}

// Renders chunks (in a world of their own) over chunks 0..2 x 0..1.
pf::Render renderChunks(const std::vector<wb::PaletteChunk>& chunks, const Lines& options,
                        const std::string& tag) {
    wb::World w(wb::tempDir(tag));
    for (const wb::PaletteChunk& c : chunks) w.addPaletteChunk(c);
    w.flushRegions();
    Lines args = {"-from", "0", "0", "-to", "2", "1"};
    args.insert(args.end(), options.begin(), options.end());
    return pf::render(args, w.dir(), tag);
}

TEST(BlockStateChunks, UnfinishedAreLeftOutDamagedAreCountedLightlessAreDrawn) {
    const struct {
        const char* name;
        PaletteLayout layout;
        const char *finished, *unfinished;
    } layouts[] = {
        {"1.13", PaletteLayout::kSpanning, "postprocessed", "liquid_carved"},
        {"1.16", PaletteLayout::kAligned, "full", "features"},
        {"1.20", PaletteLayout::kRoot, "minecraft:full", "minecraft:noise"},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        std::vector<wb::PaletteChunk> drawn = {groundChunk(0, 0, l.layout), groundChunk(1, 1, l.layout)};
        for (wb::PaletteChunk& c : drawn) c.status = l.finished;
        std::vector<wb::PaletteChunk> all = drawn;
        all[1].isLightOn = 0;
        all.push_back(groundChunk(1, 0, l.layout));
        all.back().status = l.unfinished;
        all.push_back(groundChunk(2, 0, l.layout));
        all.back().status = "";  // no Status: unfinished too
        all.push_back(groundChunk(2, 1, l.layout));
        // Damaged: an index past its section's palette.
        all.back().editSections = [](std::vector<wb::PaletteSection>& s) {
            s[1].states.push_back({"minecraft:dirt", {}});
            s[1].indices[100] = 7;
        };

        const pf::Render reference = renderChunks(drawn, {}, "bs-finish-ref");
        const pf::Render got = renderChunks(all, {}, "bs-finish");
        ASSERT_EQ(reference.run.exitCode, 0) << reference.run.out;
        ASSERT_EQ(got.run.exitCode, 0) << got.run.out;
        ASSERT_TRUE(reference.read && got.read);
        ASSERT_TRUE(pf::hasDrawnPixels(reference.image));
        EXPECT_EQ(pf::mismatch(reference.image, got.image), kSame);
        EXPECT_EQ(pf::countOf(reference.run.out, "Warning:"), 0u) << reference.run.out;
        EXPECT_EQ(pf::countOf(got.run.out, "Warning:"), 1u) << got.run.out;
        EXPECT_TRUE(tu::matches(got.run.out,
                                "*\nWarning: 1 chunks could not be read and are missing from the "
                                "map (the first in */region/r.0.0.mca).\n*"))
            << got.run.out;
    }
}

// The ring of half-generated chunks at the edge of a world does not widen
// the whole-world map: the picture is the one of the finished chunks alone,
// in every layout's status names.
TEST(BlockStateChunks, UnfinishedChunksLeaveTheWholeWorldMapAsItIs) {
    for (const auto& [layout, unfinished] : {std::pair{PaletteLayout::kSpanning, "liquid_carved"},
                                             {PaletteLayout::kAligned, "features"},
                                             {PaletteLayout::kRoot, "minecraft:structure_starts"}}) {
        SCOPED_TRACE(unfinished);
        const auto write = [&, layout = layout, unfinished = unfinished](bool ring) {
            wb::World w(wb::tempDir("bs-ring"));
            for (int x = -1; x <= 2; ++x)
                for (int z = -1; z <= 2; ++z) {
                    const bool inner = x >= 0 && x <= 1 && z >= 0 && z <= 1;
                    if (!inner && !ring) continue;
                    wb::PaletteChunk c = groundChunk(x, z, layout);
                    if (!inner) c.status = unfinished;
                    w.addPaletteChunk(c);
                }
            w.flushRegions();
            return w.dir();
        };
        const pf::Render reference = pf::render({}, write(false), "bs-ring-ref");
        const pf::Render got = pf::render({}, write(true), "bs-ring");
        ASSERT_EQ(got.run.exitCode, 0) << got.run.out;
        ASSERT_TRUE(reference.read && got.read);
        ASSERT_TRUE(pf::hasDrawnPixels(got.image));
        EXPECT_EQ(pf::mismatch(reference.image, got.image), kSame);
        EXPECT_EQ(pf::countOf(got.run.out, "Min: (0|0) Max: (2|2)\n"), 1u) << got.run.out;
    }
}

// A 1.18 overworld: levels -64 to 319, a pillar from the lowest to the
// highest in chunk (0, 0).
std::string tallWorld() {
    wb::World w(wb::tempDir("bs-tall"));
    wb::PaletteChunk c = groundChunk(0, 0, PaletteLayout::kRoot);
    for (int y = -64; y < 320; ++y) c.set(8, y, 8, "minecraft:gold_block");
    w.addPaletteChunk(c);
    w.flushRegions();
    return w.dir();
}

TEST(BlockStateLevels, AreTheWorldsAndBoundTheRange) {
    const std::string world = tallWorld();
    const std::string banner = "Blocks named by block states (Minecraft 1.13 or later), levels -64 to 319.\n";
    const struct {
        Lines options;
        const char* note;  // nullptr: none
        int levels;        // drawn
    } cases[] = {
        {{}, nullptr, 384},
        {{"-min", "-64", "-max", "10"}, nullptr, 75},
        {{"-min", "-100"}, "Note: -min -100 is outside the world's levels -64-319; -64 is used.\n", 384},
        {{"-max", "400"}, "Note: -max 400 is outside the world's levels -64-319; 319 is used.\n", 384},
        {{"-min", "0", "-max", "63"}, nullptr, 64},
    };
    pf::Render whole;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "all" : c.options[0] + " " + c.options[1]);
        Lines args = {"-from", "0", "0", "-to", "0", "0"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const pf::Render r = pf::render(args, world, "bs-levels");
        ASSERT_EQ(r.run.exitCode, 0) << r.run.out;
        EXPECT_EQ(pf::countOf(r.run.out, banner), 1u) << r.run.out;
        EXPECT_EQ(pf::countOf(r.run.out, "Note:"), c.note ? 1u : 0u) << r.run.out;
        if (c.note) {
            EXPECT_EQ(pf::countOf(r.run.out, c.note), 1u) << r.run.out;
        }
        ASSERT_TRUE(r.read);
        // One chunk, 1 + 1 along the two picture axes: 32 * 2 + 10 wide,
        // levels * 2 + 16 * 2 + 10 high.
        EXPECT_EQ(r.image.width, 74);
        EXPECT_EQ(r.image.height, c.levels * 2 + 42);
        EXPECT_TRUE(pf::hasDrawnPixels(r.image));
        if (c.options.empty()) whole = r;
        if (c.levels == 384) {
            EXPECT_EQ(pf::mismatch(whole.image, r.image), kSame);
        }
    }
}

TEST(BlockStateNames, AModBlockIsNotedOnceAndAFamilyNameIsDrawn) {
    // A mod block at three levels of one column of chunk (1, 2), the
    // lowest below 0; planks of a mod on the ground of chunk (0, 2).
    wb::PaletteChunk modded = groundChunk(1, 2, PaletteLayout::kRoot);
    for (int y : {-10, 5, 44}) modded.set(3, y, 5, "mod:thing");
    wb::PaletteChunk planks = groundChunk(0, 2, PaletteLayout::kRoot), oak = planks;
    for (int lx = 2; lx < 9; ++lx) {
        planks.set(lx, 45, 4, "mod:maple_planks");
        oak.set(lx, 45, 4, "minecraft:oak_planks");
    }
    const Lines area = {"-from", "0", "2", "-to", "1", "2"};
    const auto run = [&](const wb::PaletteChunk& p, const std::string& tag) {
        wb::World w(wb::tempDir(tag));
        w.addPaletteChunk(modded);
        w.addPaletteChunk(p);
        w.flushRegions();
        return pf::render(area, w.dir(), tag);
    };
    const pf::Render got = run(planks, "bs-mod"), withOak = run(oak, "bs-oak");
    ASSERT_EQ(got.run.exitCode, 0) << got.run.out;
    EXPECT_EQ(pf::countOf(got.run.out, "Note:"), 1u) << got.run.out;
    EXPECT_EQ(
        pf::countOf(
            got.run.out,
            "Note: 3 blocks of 1 unknown kinds were not drawn (the first: mod:thing at 19, -10, 37).\n"),
        1u)
        << got.run.out;
    ASSERT_TRUE(got.read && withOak.read);
    EXPECT_EQ(pf::mismatch(withOak.image, got.image), kSame);
    // The planks are drawn: without them the picture differs.
    const pf::Render bare = run(groundChunk(0, 2, PaletteLayout::kRoot), "bs-bare");
    ASSERT_TRUE(bare.read);
    EXPECT_NE(pf::mismatch(bare.image, got.image), kSame);
}

// The nether and the end of 1.18 keep 256 levels from 0 (yPos 0): each
// draws, with -hell and -end, the picture of the same chunks in the Anvil
// layout.
TEST(BlockStateDimensions, NetherAndEndOf1_18) {
    const struct {
        const char *folder, *option;
        uint16_t floor, body;
        uint8_t biome;
    } dims[] = {{"DIM-1", "-hell", 7, 87, 8}, {"DIM1", "-end", 49, 121, 9}};
    for (const auto& d : dims) {
        SCOPED_TRACE(d.folder);
        const auto write = [&](bool states) {
            wb::World w(wb::tempDir("bs-dim"));
            wb::World dim = w.subworld(d.folder);
            for (int cx = 0; cx < 2; ++cx)
                for (int cz = 0; cz < 2; ++cz) {
                    wb::AnvilChunk c(cx, cz);
                    c.biomes.assign(256, d.biome);
                    for (int lx = 0; lx < 16; ++lx)
                        for (int lz = 0; lz < 16; ++lz) {
                            const int h = 30 + int(pf::hash(cx * 16 + lx, cz * 16 + lz, 3) % 20);
                            c.set(lx, 0, lz, d.floor);
                            for (int y = 1; y < h; ++y) c.set(lx, y, lz, d.body);
                            c.set(lx, 127, lz, 7);  // a bedrock roof
                        }
                    if (states)
                        dim.addPaletteChunk(wb::toPalette(c, PaletteLayout::kRoot, 0, 256));
                    else
                        dim.addAnvilChunk(c);
                }
            dim.flushRegions();
            return w.dir();
        };
        const Lines args = {"-from", "0", "0", "-to", "1", "1", d.option};
        const pf::Render reference = pf::render(args, write(false), "bs-dim-ref");
        const pf::Render got = pf::render(args, write(true), "bs-dim");
        ASSERT_EQ(got.run.exitCode, 0) << got.run.out;
        EXPECT_EQ(pf::countOf(got.run.out,
                              "Blocks named by block states (Minecraft 1.13 or later), levels 0 to 255.\n"),
                  1u)
            << got.run.out;
        ASSERT_TRUE(reference.read && got.read);
        ASSERT_TRUE(pf::hasDrawnPixels(got.image));
        EXPECT_EQ(pf::mismatch(reference.image, got.image), kSame);
    }
}

}  // namespace

namespace {

// A world of 1.18 still holds the chunks of older versions that the game has
// not loaded since: numeric chunks of levels 0 to 255 among chunks of -64 to
// 319. They draw at their own levels, as the same chunks converted do, in
// every mode that reads light.
TEST(BlockStateWorlds, OldNumericChunksAmongThoseOf1_18DrawAtTheirLevels) {
    std::vector<wb::AnvilChunk> chunks;
    for (int cx = 0; cx < 2; ++cx)
        for (int cz = 0; cz < 2; ++cz) {
            wb::AnvilChunk c(cx, cz);
            c.biomes.assign(256, 1);  // plains
            for (int lx = 0; lx < 16; ++lx)
                for (int lz = 0; lz < 16; ++lz) {
                    const int h = 60 + int(pf::hash(cx * 16 + lx, cz * 16 + lz, 5) % 12);
                    c.set(lx, 0, lz, 7);
                    for (int y = 1; y < h; ++y) c.set(lx, y, lz, y + 1 < h ? 1 : 2);
                    for (int y = h; y < 256; ++y) c.setSkyLight(lx, y, lz, 15);
                }
            c.set(3, 61, 4, 50, 5);  // a torch standing on the ground
            chunks.push_back(c);
        }
    const auto write = [&](bool allConverted) {
        wb::World w(wb::tempDir("bs-mixed"));
        for (size_t i = 0; i < chunks.size(); ++i)
            if (allConverted || i % 2 == 0)
                w.addPaletteChunk(wb::toPalette(chunks[i], PaletteLayout::kRoot, -64, 384));
            else
                w.addAnvilChunk(chunks[i]);
        w.flushRegions();
        return w.dir();
    };
    const std::string converted = write(true), mixed = write(false);
    for (const Lines& mode : {Lines{}, Lines{"-night"}, Lines{"-skylight", "-south"}}) {
        SCOPED_TRACE(mode.empty() ? "day" : mode[0]);
        Lines args = {"-from", "0", "0", "-to", "2", "2"};
        args.insert(args.end(), mode.begin(), mode.end());
        const pf::Render reference = pf::render(args, converted, "bs-mixed-ref");
        const pf::Render got = pf::render(args, mixed, "bs-mixed");
        ASSERT_EQ(got.run.exitCode, 0) << got.run.out;
        EXPECT_EQ(pf::countOf(got.run.out, "levels -64 to 319.\n"), 1u) << got.run.out;
        ASSERT_TRUE(reference.read && got.read);
        ASSERT_TRUE(pf::hasDrawnPixels(got.image));
        EXPECT_EQ(pf::mismatch(reference.image, got.image), kSame);
    }
}

}  // namespace
