// Render driver end to end: single pass, passes in memory, disk cache,
// output failures, refusals, and the equivalence of the three plans.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "colors/biome_state.h"
#include "output/canvas.h"
#include "planfixture.h"
#include "testutil.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

// Chunks of hilly terrain made only of opaque full-sprite blocks (stone,
// dirt, grass, sand, cobblestone, planks, bricks, logs, gold ore), with
// columns and overhangs, and block and sky light patterns for the light
// modes.
wb::Chunk hillChunk(int cx, int cz) {
    // Value 2 fills three of the eight slots, so three of the eight remainders taken from the hash
    // choose it and each other value has one.
    static const uint8_t tops[] = {2, 2, 2, 12, 4, 5, 45, 14};
    wb::Chunk c(cx, cz);
    for (int lx = 0; lx < 16; ++lx) {
        for (int lz = 0; lz < 16; ++lz) {
            // Patterns are hashed from world coordinates, not from lx and lz, so hills run on
            // across chunk borders. Division truncates toward zero: X -4 to 4 all give X / 5 == 0,
            // which makes the patch around zero wider than the others.
            const int X = cx * 16 + lx, Z = cz * 16 + lz;
            const uint32_t h0 = pf::hash(X, Z, 1);
            // The patch term adds 0 to 11 and the column term 0 to 2, so h lies between 30 and 43.
            // It is the first y above the ground; the top block sits at h - 1.
            const int h = 30 + static_cast<int>(pf::hash(X / 5, Z / 4, 2) % 12) + static_cast<int>(h0 % 3);
            // With h = 30 this puts 1 at y 0 to 26 and 3 at 27 to 29. The next statement then
            // replaces y 29, so it has to come after this loop.
            for (int y = 0; y < h; ++y) c.set(lx, y, lz, y < h - 3 ? 1 : 3);
            c.set(lx, h - 1, lz, tops[pf::hash(X / 3, Z / 2, 3) % 8]);
            // The pillar takes y h to h + 8, at most 51 for the highest ground, well inside the
            // 128 levels lit below.
            if (h0 % 23 == 0)  // a pillar
                for (int y = h; y < h + 9; ++y) c.set(lx, y, lz, 17);
            // Three levels stay open between the ground and this block, which gives an overhang.
            // Where h0 is divisible by both 23 and 31, it replaces the fourth block of the pillar
            // instead.
            if (h0 % 31 == 0) c.set(lx, h + 3, lz, 5);  // a floating block
            for (int y = 0; y < 128; ++y) {
                // Adding y to X and taking it from Z makes the light change with height as well as
                // from column to column.
                const uint32_t l = pf::hash(X + y, Z - y, 4);
                // From h upward block light covers the full range 0 to 15; inside the ground it
                // stays at 0 to 3.
                c.setBlockLight(lx, y, lz, static_cast<uint8_t>(y >= h ? l % 16 : l % 4));
                // Shifting by 8 takes other bits than the block light's low four, so the two
                // patterns don't move together. Open levels get 11 to 15, the ground gets 0.
                c.setSkyLight(lx, y, lz, static_cast<uint8_t>(y >= h ? 15 - (l >> 8) % 5 : 0));
            }
        }
    }
    return c;
}

// Adds nx by nz hill chunks, with (x0, z0) as the lowest corner, in the layout that region
// selects. It flushes before returning, so a test can call it several times on one world to place
// separate clusters and then start a run.
void writeHills(wb::World& w, int x0, int z0, int nx, int nz, bool region) {
    for (int cx = x0; cx < x0 + nx; ++cx)
        for (int cz = z0; cz < z0 + nz; ++cz) w.addChunk(hillChunk(cx, cz), region);
    w.flushRegions();
}

using pf::Render;
using pf::render;

// Checks that a run ended well and that its picture has the given size. The ASSERTs leave this
// helper but not the calling test, so a caller's later checks still run after a failure here. The
// length check comes first because size() - 14, the length of the closing message, would wrap
// around on shorter output and make substr throw.
void expectComplete(const Render& r, int width, int height) {
    EXPECT_EQ(r.run.exitCode, 0) << r.run.out;
    ASSERT_GE(r.run.out.size(), 14u);
    EXPECT_EQ(r.run.out.substr(r.run.out.size() - 14), "Job complete.\n");
    ASSERT_TRUE(r.read);
    EXPECT_EQ(r.image.width, width);
    EXPECT_EQ(r.image.height, height);
}

TEST(Driver, OneChunkSinglePass) {
    const std::string base = wb::tempDir("drv-one");
    wb::World w(base + "/world");
    writeHills(w, 0, 0, 1, 1, false);
    const Render r = render({"-from", "0", "0", "-to", "0", "0"}, w.dir(), "drv-one-run");
    // The size follows from the chunk counts along both axes: width 32 * (1 + 1) + 10 = 74 and
    // height 256 + 16 * (1 + 1) + 10 = 298. The other size checks at this scale use the same sums.
    expectComplete(r, 74, 298);
    EXPECT_TRUE(pf::hasDrawnPixels(r.image));
    EXPECT_EQ(pf::countOf(r.run.out, "Drawing map...\n"), 1u);
    EXPECT_EQ(pf::countOf(r.run.out, "Pass "), 0u);
    EXPECT_EQ(pf::countOf(r.run.out, "Choosing disk caching strategy..."), 0u);
    EXPECT_EQ(r.run.out.compare(0, 21, "vorlith 2.2 by Orvel\n"), 0);
}

TEST(Driver, WholeWorldOfBothLayouts) {
    for (bool region : {false, true}) {
        const std::string base = wb::tempDir("drv-whole");
        wb::World w(base + "/world");
        writeHills(w, -1, 2, 2, 1, region);
        // No -from or -to is given, so the expected size holds only if the run finds the extent of
        // the world itself, negative X included.
        const Render r = render({}, w.dir(), "drv-whole-run");
        // Chunks X -1..0, Z 2: two chunks side by side.
        expectComplete(r, 32 * 3 + 10, 256 + 16 * 3 + 10);
        EXPECT_TRUE(pf::hasDrawnPixels(r.image)) << region;
        // The message has to appear once for the region layout and not at all for the other, so
        // detection is checked both ways.
        EXPECT_EQ(pf::countOf(r.run.out, "McRegion world format detected.\n"), region ? 1u : 0u);
    }
}

TEST(Driver, TiledOutput) {
    const std::string base = wb::tempDir("drv-tiles");
    wb::World w(base + "/world");
    writeHills(w, 0, 0, 1, 1, false);
    const std::string cwd = wb::tempDir("drv-tiles-run");
    const tu::RunResult r = tu::runVorlith(
        {"-from", "0", "0", "-to", "0", "0", "-split", "tiles", "-file", "x.png", w.dir()}, cwd);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // With -split given, the -file name must not be used, nor the default output.png; the tiles
    // are the whole output.
    EXPECT_FALSE(tu::exists(cwd + "/x.png"));
    EXPECT_FALSE(tu::exists(cwd + "/output.png"));
    tu::Image tile;
    ASSERT_TRUE(tu::readPng(cwd + "/tiles/x0y2z5.png", tile));
    EXPECT_EQ(tile.width, 128);
    EXPECT_TRUE(tu::exists(cwd + "/tiles/x0y0z0.png"));
}

TEST(Driver, OutputCannotBeCreated) {
    const std::string base = wb::tempDir("drv-fail");
    wb::World w(base + "/world");
    writeHills(w, 0, 0, 1, 1, false);
    const std::string missing = base + "/nodir/tiles";
    struct Case {
        std::vector<std::string> opts;
        std::string line;
    };
    // Opening /dev/full succeeds and writing to it fails, so those cases need a real write to be
    // noticed. The /dev/null case expects two lines in one string, which makes their order and
    // adjacency part of the check.
    const std::vector<Case> cases = {
        {{"-split", missing}, "Error: '" + missing + "' does not exist.\n"},
        {{"-split", "/dev/null"}, "Error: Cannot write tiles to '/dev/null'.\n/dev/null: Not a directory\n"},
        {{"-file", base + "/nodir/x.png"}, "Error opening '" + base + "/nodir/x.png' for writing.\n"},
        {{"-file", "/dev/full"}, "Error writing to '/dev/full'.\n"},
        {{"-file", "/dev/full", "-mem", "1", "-to", "3", "3"}, "Error writing to '/dev/full'.\n"},
    };
    for (const Case& c : cases) {
        // The options of a case follow this area, so the last case passes -to twice, first 0 0 and
        // then 3 3.
        std::vector<std::string> args = {"-from", "0", "0", "-to", "0", "0"};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        args.push_back(w.dir());
        const tu::RunResult r = tu::runVorlith(args, base);
        EXPECT_EQ(r.exitCode, 1) << c.opts[1] << "\n" << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(pf::countOf(r.out, "Job complete."), 0u) << r.out;
        // Each of these failures has to be noticed before any terrain is drawn, including the
        // write errors on /dev/full.
        EXPECT_EQ(pf::countOf(r.out, "Drawing map..."), 0u) << r.out;
    }
}

// Writes that fail after the header (the file size limit stands for a full
// disk): the run fails, names the file and never claims completion.
TEST(Driver, WriteFailureAfterTheHeader) {
    const std::string base = wb::tempDir("drv-fsize");
    wb::World w(base + "/world");
    writeHills(w, 0, 0, 4, 4, false);
    struct Case {
        std::vector<std::string> opts;
        std::string line;
    };
    // The last two expected lines stop inside the path, because the test doesn't fix which tile or
    // cache file reaches the limit first.
    const std::vector<Case> cases = {
        {{}, "Error writing to 'output.png'.\n"},
        {{"-split", "tiles"}, "Error writing to 'tiles/"},
        {{"-mem", "1"}, "Error writing to '"},
    };
    for (const Case& c : cases) {
        const std::string cwd = wb::tempDir("drv-fsize-run");
        std::vector<std::string> args = {"-from", "0", "0", "-to", "3", "3"};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        args.push_back(w.dir());
        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        // Only the soft limit is lowered. The hard limit keeps its value, so the old soft limit
        // can be set again afterwards without privileges.
        small.rlim_cur = 6000;  // room for the messages and the PNG header
        // Crossing the limit raises SIGXFSZ, which kills a process by default. An ignored signal
        // stays ignored across fork and exec, as the limit itself does, so the write in the child
        // returns an error that it can report.
        void (*prev)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const tu::RunResult r = tu::runVorlith(args, cwd);
        // The limit also binds this test process, so it is lifted right after the run and before
        // any check can write a report. The signal handler comes back last, once the limit can no
        // longer raise the signal.
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, prev);
        SCOPED_TRACE(c.opts.empty() ? "single file" : c.opts[0]);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(pf::countOf(r.out, "Job complete."), 0u);
    }
}

TEST(Driver, RefusesAreasBeyondThePictureAndCoordinateLimits) {
    const std::string base = wb::tempDir("drv-huge");
    wb::World w(base + "/world");
    writeHills(w, 0, 0, 1, 1, false);
    struct Case {
        std::vector<std::string> area;
        std::string line;
    };
    // The first area is 31249 by 1 chunks: 32 * 31250 + 10 = 1000010 wide and 16 * 31250 + 266 =
    // 500266 high. The second spans more chunks than a 32-bit int can count, yet must get the
    // coordinate message and not a picture size. The third is a single chunk, one step past the
    // upper limit, so it is refused for its position alone.
    const std::vector<Case> cases = {
        {{"-from", "0", "0", "-to", "31248", "0"},
         "Error: the map would be a picture of 1000010x500266 pixels, more than PNG output can "
         "hold. Render a smaller area.\n"},
        {{"-from", "-2147483647", "-2147483647", "-to", "2147483645", "2147483645"},
         "Error: chunk coordinates have to lie between -67108864 and 67108863.\n"},
        {{"-from", "67108864", "0", "-to", "67108864", "0"},
         "Error: chunk coordinates have to lie between -67108864 and 67108863.\n"},
    };
    for (const Case& c : cases) {
        const std::string cwd = wb::tempDir("drv-huge-run");
        std::vector<std::string> args = c.area;
        // Asking for an info file makes the empty folder check below stronger: the refusal has to
        // come before that file is created too.
        args.push_back("-info");
        args.push_back("map.txt");
        args.push_back(w.dir());
        const tu::RunResult r = tu::runVorlith(args, cwd);
        EXPECT_EQ(r.exitCode, 1);
        // Comparing the whole output shows that nothing but the greeting and the one error line is
        // printed.
        EXPECT_EQ(r.out, "vorlith 2.2 by Orvel\n" + c.line);
        EXPECT_TRUE(tu::listDir(cwd).empty()) << "a file was created";
    }
    // The largest accepted area along one axis is not refused by the size
    // check (it goes on to plan its passes; stop it at once with -infoonly).
    const std::string cwd = wb::tempDir("drv-huge-ok");
    // One chunk less than the refused area gives 32 * 31249 + 10 = 999978 pixels, so the two cases
    // lie on either side of one million.
    const tu::RunResult r = tu::runVorlith(
        {"-from", "0", "0", "-to", "31247", "0", "-info", "map.txt", "-infoonly", w.dir()}, cwd);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(tu::slurp(cwd + "/map.txt").find("Image resolution: 999978x500250\n"), std::string::npos);
}

// ---- memory plans --------------------------------------------------------

TEST(Driver, BudgetSlightlyBelowTerrainAndPictureGivesTwoPasses) {
    uint64_t mem = 0;
    // Returns the side n of a square map in chunks and sets mem to a -mem value for it. The checks
    // below pin the boundary: mem gives two passes and mem + 1 gives one. A result of 0 can't be
    // used, hence the ASSERT before n goes into coordinates.
    const int n = pf::twoPassSide({}, mem);
    ASSERT_GT(n, 0);
    const std::string base = wb::tempDir("drv-two");
    wb::World w(base + "/world");
    // Two chunks halfway along the X 0 edge, at Z n / 2 - 1 and n / 2. Both passes are expected to
    // draw, so moving them could leave one pass without terrain.
    writeHills(w, 0, n / 2 - 1, 1, 2, false);
    const std::string to = std::to_string(n - 1);
    const Render r =
        render({"-from", "0", "0", "-to", to, to, "-mem", std::to_string(mem)}, w.dir(), "drv-two-run");
    expectComplete(r, 32 * 2 * n + 10, 256 + 16 * 2 * n + 10);
    EXPECT_EQ(pf::countOf(r.run.out, "Pass 1 of 2...\n"), 1u);
    EXPECT_EQ(pf::countOf(r.run.out, "Pass 2 of 2...\n"), 1u);
    // Counting the bare prefix as well rules out any further pass beyond the two matched above.
    EXPECT_EQ(pf::countOf(r.run.out, "Pass "), 2u);
    EXPECT_EQ(pf::countOf(r.run.out, "Drawing map...\n"), 2u);
    EXPECT_EQ(pf::countOf(r.run.out, "Choosing disk caching strategy..."), 0u);

    // One MiB more and it is a single pass.
    const Render one =
        render({"-from", "0", "0", "-to", to, to, "-mem", std::to_string(mem + 1)}, w.dir(), "drv-two-one");
    expectComplete(one, 32 * 2 * n + 10, 256 + 16 * 2 * n + 10);
    EXPECT_EQ(pf::countOf(one.run.out, "Pass "), 0u);
    EXPECT_EQ(one.image.rgba, r.image.rgba);
}

TEST(Driver, DiskCacheSkipsEmptySectionsAndRemovesItsPieces) {
    const std::string base = wb::tempDir("drv-cache");
    wb::World w(base + "/world");
    writeHills(w, 0, 0, 2, 2, false);  // chunks exist only in one corner of 0..9
    const std::string cwd = wb::tempDir("drv-cache-run");
    const tu::RunResult r = tu::runVorlith({"-from", "0", "0", "-to", "9", "9", "-mem", "1", w.dir()}, cwd);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(pf::countOf(r.out, "Choosing disk caching strategy...\n"), 1u);
    EXPECT_GT(pf::countOf(r.out, "Section is empty, skipping...\n"), 0u);
    EXPECT_GT(pf::countOf(r.out, "Drawing map...\n"), 0u);
    // Every skipped section is followed by the next pass or the composition.
    for (size_t p = r.out.find("Section is empty, skipping...\n"); p != std::string::npos;
         p = r.out.find("Section is empty, skipping...\n", p + 1)) {
        // The message is 30 characters long, newline included, so p + 30 is the start of the next
        // line. 26 characters are enough to hold the longer of the two accepted beginnings.
        const std::string next = r.out.substr(p + 30, 26);
        EXPECT_TRUE(next.compare(0, 5, "Pass ") == 0 ||
                    next.compare(0, 26, "Composing final png file..") == 0)
            << next;
    }
    EXPECT_NE(r.out.find("Composing final png file...\n"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 14), "Job complete.\n");
    // The run made cache/ and took it away with its last piece.
    EXPECT_EQ(tu::listDir(cwd), std::vector<std::string>{"output.png"});
    tu::Image img;
    ASSERT_TRUE(tu::readPng(cwd + "/output.png", img));
    // The map is 10 by 10 chunks, so the width counts 20 although only four chunks exist: skipped
    // sections still take up their place in the picture.
    EXPECT_EQ(img.width, 32 * 20 + 10);
    EXPECT_TRUE(pf::hasDrawnPixels(img));
}

// The same world drawn in one pass, in two passes into the picture held in
// memory, and in many passes through the disk cache gives the same picture.
// The world holds a cluster of chunks across the middle of the map and a
// cluster at each corner, so that pass seams and the map's edges are drawn.
struct PlanCase {
    // Index 0 to 3 into both the name table in caseName and the option table in the test, so the
    // two tables must keep the same order.
    int orientation;
    int mode;  // 0 day, 1 -night -skylight, 2 -skylight, 3 day with -3
};

// The orientation and the mode, e.g. WestNightSkylight.
std::string caseName(const PlanCase& c) {
    static const char* const o[] = {"North", "East", "South", "West"};
    static const char* const m[] = {"Day", "NightSkylight", "Skylight", "Scale3"};
    return std::string(o[c.orientation]) + m[c.mode];
}
// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << caseName(c); }

class PlansAgree : public ::testing::TestWithParam<PlanCase> {};

// Draws one world three times with the same options, changing only -mem, and takes the single pass
// as the reference for the other two. The world is sized through twoPassSide so that the middle
// run falls exactly into the two-pass plan.
TEST_P(PlansAgree, SinglePassMemoryPassesAndDiskCache) {
    const PlanCase pc = GetParam();
    static const char* const orient[] = {"-north", "-east", "-south", "-west"};
    std::vector<std::string> modeOpts;
    if (pc.mode == 1) modeOpts = {"-night", "-skylight"};
    if (pc.mode == 2) modeOpts = {"-skylight"};
    if (pc.mode == 3) modeOpts = {"-3"};
    const int scale = pc.mode == 3 ? 3 : 2;

    uint64_t mem = 0;
    std::vector<std::string> sizing;
    // Mode 2 is sized with -night as well, although its runs pass only -skylight, and the
    // orientation is left out. The two-pass check below therefore also requires that neither
    // changes the plan.
    if (pc.mode == 1 || pc.mode == 2) sizing = {"-night", "-skylight"};
    if (scale == 3) sizing.push_back("-3");
    const int n = pf::twoPassSide(sizing, mem);
    ASSERT_GT(n, 0);
    const std::string base = wb::tempDir("drv-plans");
    wb::World w(base + "/world");
    // Covers X n / 2 - 2 to n / 2 + 1 and Z n / 2 - 3 to n / 2 + 1, so terrain lies on both sides
    // of the map's centre.
    writeHills(w, n / 2 - 2, n / 2 - 3, 4, 5, false);
    writeHills(w, 0, 0, 2, 2, false);
    writeHills(w, n - 2, 0, 2, 2, false);
    writeHills(w, 0, n - 2, 2, 2, false);
    writeHills(w, n - 2, n - 2, 2, 2, false);

    std::vector<std::string> common = {
        "-from", "0", "0", "-to", std::to_string(n - 1), std::to_string(n - 1), orient[pc.orientation]};
    common.insert(common.end(), modeOpts.begin(), modeOpts.end());
    // Copies common, so the extra options of one run don't leak into the next.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = common;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    // The scale changes only the height: 128 * 2 = 256 or 128 * 3 = 384 pixels for the levels,
    // while the width per chunk stays the same.
    const int width = 32 * 2 * n + 10, height = 128 * scale + 16 * 2 * n + 10;

    const Render single = render(with({}), w.dir(), "drv-plans-single");
    expectComplete(single, width, height);
    EXPECT_EQ(pf::countOf(single.run.out, "Pass "), 0u);
    // Without this, three blank pictures would agree and the comparisons would prove nothing.
    ASSERT_TRUE(pf::hasDrawnPixels(single.image));

    const Render memory = render(with({"-mem", std::to_string(mem)}), w.dir(), "drv-plans-memory");
    expectComplete(memory, width, height);
    EXPECT_EQ(pf::countOf(memory.run.out, "Pass 2 of 2...\n"), 1u);
    EXPECT_EQ(pf::countOf(memory.run.out, "Choosing disk caching strategy..."), 0u);
    // Compared inside EXPECT_TRUE so that a failure prints the short mismatch text and not two
    // complete pixel buffers.
    EXPECT_TRUE(single.image.rgba == memory.image.rgba)
        << "in memory: " << pf::mismatch(single.image, memory.image);

    const Render disk = render(with({"-mem", "2"}), w.dir(), "drv-plans-disk");
    expectComplete(disk, width, height);
    EXPECT_EQ(pf::countOf(disk.run.out, "Choosing disk caching strategy...\n"), 1u);
    // More than four passes makes sure that the picture is really put together from many pieces
    // with seams between them.
    EXPECT_GT(pf::countOf(disk.run.out, "Pass "), 4u);
    EXPECT_TRUE(single.image.rgba == disk.image.rgba)
        << "disk cache: " << pf::mismatch(single.image, disk.image);
}

// Builds all 16 pairs of mode and orientation. The braces follow the field order of PlanCase,
// orientation first, not the order of the loops.
std::vector<PlanCase> allPlanCases() {
    std::vector<PlanCase> v;
    for (int mode = 0; mode < 4; ++mode)
        for (int o = 0; o < 4; ++o) v.push_back({o, mode});
    return v;
}

// Adapts caseName to the signature GoogleTest expects of a name generator. The names must be
// unique and free of punctuation; {0, 3} becomes NorthScale3.
std::string planCaseName(const ::testing::TestParamInfo<PlanCase>& i) { return caseName(i.param); }

INSTANTIATE_TEST_SUITE_P(Orientations, PlansAgree, ::testing::ValuesIn(allPlanCases()), planCaseName);

// A whole world of the region layout, cropped, in one pass and through the
// disk cache (pieces clipped at the cropped picture's edges).
TEST(Driver, WholeWorldDiskCacheMatchesSinglePass) {
    for (int o = 0; o < 4; ++o) {
        static const char* const orient[] = {"-north", "-east", "-south", "-west"};
        const std::string base = wb::tempDir("drv-wholecache");
        wb::World w(base + "/world");
        // Five scattered chunks span X -3 to 2 and Z 2 to 9, so most of the 6 by 8 area is empty
        // and the picture has terrain at uneven distances from its edges.
        for (const auto& c : std::vector<std::pair<int, int>>{{-3, 5}, {-2, 5}, {-2, 6}, {1, 9}, {2, 2}})
            w.addRegionChunk(hillChunk(c.first, c.second));
        // The chunks are added directly here and not through writeHills, so the flush has to be
        // done by hand before the first run.
        w.flushRegions();
        const Render single = render({orient[o]}, w.dir(), "drv-wholecache-single");
        // ASSERTs stop the test here, since without a readable reference picture the comparison
        // below would mean nothing.
        ASSERT_EQ(single.run.exitCode, 0) << single.run.out;
        ASSERT_TRUE(single.read);
        ASSERT_TRUE(pf::hasDrawnPixels(single.image));
        const Render disk = render({orient[o], "-mem", "1"}, w.dir(), "drv-wholecache-disk");
        ASSERT_EQ(disk.run.exitCode, 0) << disk.run.out;
        EXPECT_EQ(pf::countOf(disk.run.out, "Choosing disk caching strategy...\n"), 1u);
        ASSERT_TRUE(disk.read);
        EXPECT_TRUE(single.image.rgba == disk.image.rgba)
            << orient[o] << ": " << pf::mismatch(single.image, disk.image);
    }
}

}  // namespace
