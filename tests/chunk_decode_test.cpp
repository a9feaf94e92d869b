// Chunk decoding into the terrain buffers: placement per orientation in both
// world layouts, id rewrites, markers, nether ceilings, light rules and
// packing, cave torches, damaged chunk documents and the buffer sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/layer_options.h"
#include "app/settings.h"
#include "colors/biome_state.h"
#include "testutil.h"
#include "world/area_loader.h"
#include "world/chunk_decoder.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

using tu::columnOf;
using tu::setArea;

// Two levels share a byte of the light map, the lower one in the low half, counted from the lowest
// drawn level and not from level 0. With minLevel 61, level 64 has offset 3, so it is the high
// half of byte 1 of its column. The stride rounds up, so 5 levels take 3 bytes. The light buffer
// must exist and y must lie within the drawn levels, as neither is checked here.
uint8_t lightAt(int wx, int y, int wz) {
    const size_t stride = (g_Pass.levels + 1) / 2;
    const int o = y - int(g_Pass.minLevel);
    const uint8_t b = tu::terrain().light[columnOf(wx, wz) * stride + size_t(o / 2)];
    return (o & 1) ? uint8_t(b >> 4) : uint8_t(b & 15);
}

// Unscoped on purpose of use: converted to a bool it picks the region format, and streamed into a
// failure message it shows as 0 or 1.
enum Layout { ChunkFiles, RegionFiles };

// These words become part of the parameterized test names, where GoogleTest accepts just letters,
// digits and underscores, so no spaces or hyphens here.
const char* layoutName(Layout layout) { return layout == ChunkFiles ? "ChunkFiles" : "RegionFiles"; }

// A failing case names its layout in the test's output.
void PrintTo(Layout layout, std::ostream* os) { *os << layoutName(layout); }

// Also switches the pass to the same layout, so that the load that follows reads what was written
// here. The tests that reset the globals in a loop do so before this call and load after it. The
// regions are flushed once, after the last chunk has been added.
void writeWorld(wb::World& w, Layout layout, const std::vector<wb::Chunk>& chunks) {
    g_Pass.regionFormat = layout == RegionFiles;
    for (const wb::Chunk& c : chunks) w.addChunk(c, layout == RegionFiles);
    w.flushRegions();
}

// Loads the current area; returns the output, sets loaded.
std::string load(const std::string& dir, int& loaded) {
    // Starts as false, so the check below fails unless loadTerrain itself reports success. A load
    // that finds no chunks still has to succeed: several tests expect loaded to be 0 and pass
    // through this check too.
    bool ok = false;
    std::string out = tu::capture([&] { ok = tu::loadTerrain(dir.c_str(), loaded); });
    EXPECT_TRUE(ok);
    // What the loader printed is handed back, so that tests can look for the size line or the
    // messages about damaged chunks in it.
    return out;
}

// GoogleTest sets a fixture up once per test, not once per case. Tests that loop over cases
// therefore call tu::resetGlobals() at the start of each round, or the settings and markers of one
// case would leak into the next.
class ChunkTest : public tu::FreshGlobals<> {};

// ---------------------------------------------------------------- placement

struct Probe {
    // Chunk position, then the place inside the chunk: lx and lz run from 0 to 15, and the world
    // column is 16 * cx + lx, 16 * cz + lz. The probes differ in id and light, so two of them
    // swapped by a wrong rotation are noticed.
    int cx, cz, lx, y, lz;
    uint8_t id, light;
};
// Area: chunks -1..0 along X, -1..1 along Z (32 x 48 blocks).
const Probe kProbes[] = {
    {-1, -1, 0, 10, 0, 1, 7},   // area (0, 0)
    {0, 1, 15, 20, 15, 3, 9},   // area (31, 47)
    {0, 1, 3, 30, 5, 4, 11},    // area (19, 37)
    {-1, -1, 7, 40, 2, 5, 13},  // area (7, 2)
};
// Expected buffer column (bx, bz) of each probe per orientation.
const int kExpected[4][4][2] = {
    {{0, 0}, {31, 47}, {19, 37}, {7, 2}},    // North: 32 x 48
    {{0, 31}, {47, 0}, {37, 12}, {2, 24}},   // East: 48 x 32
    {{31, 47}, {0, 0}, {12, 10}, {24, 45}},  // South: 32 x 48
    {{47, 0}, {0, 31}, {10, 19}, {45, 7}},   // West: 48 x 32
};

// The parameter is the layout and the orientation; the latter doubles as the row of kExpected,
// which needs North, East, South and West to be 0 to 3 in that order.
class PlacementTest : public tu::FreshGlobals<::testing::TestWithParam<std::tuple<Layout, int>>> {};

// Writes the probes into two of the six chunks of the area, loads it and looks for each block and
// its light at the column worked out by hand in kExpected. With area column (x, z) the table
// follows (x, z) for North, (z, 31 - x) for East, (31 - x, 47 - z) for South and (47 - z, x) for
// West. The third probe at (19, 37) thus lands on (37, 12) in East.
TEST_P(PlacementTest, BlocksAndLightLandOnTheOrientedColumns) {
    const Layout layout = std::get<0>(GetParam());
    const int orientation = std::get<1>(GetParam());
    wb::World w(wb::tempDir("placement"));
    wb::Chunk a(-1, -1), b(0, 1);
    for (const Probe& p : kProbes) {
        wb::Chunk& c = p.cx == -1 ? a : b;
        c.set(p.lx, p.y, p.lz, p.id);
        c.setBlockLight(p.lx, p.y, p.lz, p.light);
    }
    writeWorld(w, layout, {a, b});
    // Without one of the light modes no light buffer is allocated, and the light checks below
    // would read through a null pointer.
    g_Settings.nightmode = 1;
    // The upper bounds are exclusive: this is chunks -1 to 0 along X and -1 to 1 along Z.
    setArea(-1, -1, 1, 2, orientation);

    // A value no load can give, so a count that was never set fails the check.
    int loaded = -1;
    load(w.dir(), loaded);
    EXPECT_EQ(loaded, 2);

    const size_t stride = (g_Pass.levels + 1) / 2;
    size_t nonAir = 0;
    // Counts the blocks in the whole buffer. The checks per probe would not notice a block that
    // was also written somewhere else; a total of exactly four does.
    for (size_t i = 0; i < size_t(g_Pass.mapsizeX) * g_Pass.mapsizeZ * g_Pass.levels; ++i)
        nonAir += tu::terrain().cells[i] != 0;
    EXPECT_EQ(nonAir, 4u);
    for (int i = 0; i < 4; ++i) {
        const Probe& p = kProbes[i];
        // Columns are stored along Z first: East has a mapsizeZ of 32, so buffer column (37, 12)
        // has index 37 * 32 + 12 = 1196.
        const size_t col =
            size_t(kExpected[orientation][i][0]) * g_Pass.mapsizeZ + kExpected[orientation][i][1];
        // The level is used as the offset in the column directly, which is right only while the
        // lowest drawn level is 0.
        EXPECT_EQ(tu::terrain().cells[col * g_Pass.levels + p.y], p.id) << "probe " << i;
        const uint8_t byte = tu::terrain().light[col * stride + p.y / 2];
        EXPECT_EQ((p.y & 1) ? byte >> 4 : byte & 15, p.light) << "probe " << i;
        // The other level of that byte comes from the chunk (0), not the initial 1.
        EXPECT_EQ((p.y & 1) ? byte & 15 : byte >> 4, 0) << "probe " << i;
    }
}

// Builds names such as RegionFiles_East. The words stand in the order of the orientation values
// that index them.
std::string placementName(const ::testing::TestParamInfo<std::tuple<Layout, int>>& info) {
    static const char* const kOrientations[] = {"North", "East", "South", "West"};
    return std::string(layoutName(std::get<0>(info.param))) + "_" + kOrientations[std::get<1>(info.param)];
}

// Two layouts by four orientations: eight tests, each with a world of its own.
INSTANTIATE_TEST_SUITE_P(LayoutsAndOrientations, PlacementTest,
                         ::testing::Combine(::testing::Values(ChunkFiles, RegionFiles),
                                            ::testing::Values(North, East, South, West)),
                         placementName);

// Pins one corner by itself. The area of 32 x 16 blocks turns into a buffer of 16 x 32, and its
// column (0, 0) goes to (0, 31) by the East rule (z, width - 1 - x), so the block is expected at
// cell 31 * 128 = 3968.
TEST_F(ChunkTest, EastPutsTheAreaCornerAtTheLastColumnOfTheFirstRow) {
    wb::World w(wb::tempDir("eastcorner"));
    wb::Chunk c(4, 7);
    c.set(0, 0, 0, 1);
    w.writeChunkFile(c);
    setArea(4, 7, 6, 8, East);  // 2 x 1 chunks: buffer 16 x 32
    int loaded = 0;
    load(w.dir(), loaded);
    ASSERT_EQ(loaded, 1);
    EXPECT_EQ(tu::terrain().cells[(0 * g_Pass.mapsizeZ + (g_Pass.mapsizeZ - 1)) * 128], 1);
}

// ------------------------------------------------------------ id rewrites

TEST_F(ChunkTest, DataValuesSelectTheColourIds) {
    struct Case {
        uint8_t id, data, expected;
    };
    // The rows follow a few patterns. Data above 0 gives 239 + data for id 35, 237 + data for 17
    // and 232 + data for 44. For id 18 the low two bits decide: 1 and 3 give 231, 2 gives 232, and
    // 0 keeps 18, so data 4 stays 18 and data 6 gives 232. Id 43 turns into other plain ids for
    // data 1 to 3. Ids 1 and 2 keep their id whatever the data shown here.
    const Case cases[] = {
        {35, 0, 35},   {35, 1, 240}, {35, 14, 253}, {35, 15, 254}, {17, 0, 17},   {17, 1, 238}, {17, 2, 239},
        {17, 5, 242},  {18, 0, 18},  {18, 1, 231},  {18, 2, 232},  {18, 3, 231},  {18, 4, 18},  {18, 6, 232},
        {18, 15, 231}, {44, 0, 44},  {44, 1, 233},  {44, 3, 235},  {44, 15, 247}, {43, 0, 43},  {43, 1, 24},
        {43, 2, 5},    {43, 3, 4},   {43, 4, 43},   {1, 9, 1},     {2, 3, 2},
    };
    wb::World w(wb::tempDir("rewrite"));
    wb::Chunk c(0, 0);
    int i = 0;
    for (const Case& k : cases) {
        // Gives each case a column of its own and alternates between levels 64 and 65, so that
        // both halves of the packed data bytes are read. Case 17 goes to x 1, level 65, z 1.
        c.set(i % 16, 64 + (i & 1), i / 16, k.id, k.data);
        ++i;
    }
    w.writeChunkFile(c);
    setArea(0, 0, 1, 1, North);
    int loaded = 0;
    load(w.dir(), loaded);
    ASSERT_EQ(loaded, 1);
    // The second walk has to count exactly as the first, since a case is found again by its index
    // alone.
    i = 0;
    for (const Case& k : cases) {
        EXPECT_EQ(tu::blockAt(i % 16, 64 + (i & 1), i / 16), k.expected)
            << "id " << int(k.id) << " data " << int(k.data);
        ++i;
    }
}

// ---------------------------------------------------------------- markers

TEST_F(ChunkTest, MarkersPaintWholeColumnsBeforeTheRewrites) {
    wb::World w(wb::tempDir("markers"));
    wb::Chunk a(0, 0), b(1, 0);
    // Fills the levels below 40 with id 1 and leaves air above, so the checks can tell a painted
    // column from an untouched one at both kinds of level.
    a.fill(40, 1);
    b.fill(40, 1);
    b.set(2, 10, 2, 1, 14);  // data 14 under a wool marker becomes wool colour 253
    w.writeChunkFile(a);
    w.writeChunkFile(b);
    // A marker gives the chunk, the column inside it and the id. The one in chunk (5, 5) must
    // neither fail the load nor change the count of 2.
    g_Settings.markers = {
        Marker{0, 0, 3, 4, 253},   Marker{0, 0, 3, 4, 244},  // same column: the later marker wins
        Marker{1, 0, 15, 15, 242}, Marker{1, 0, 2, 2, 35},
        Marker{5, 5, 0, 0, 253},  // a chunk that does not exist
    };
    setArea(0, 0, 2, 1, North);
    int loaded = 0;
    load(w.dir(), loaded);
    ASSERT_EQ(loaded, 2);
    // Painting replaces air as well as blocks, so a marked column has its id at all 128 levels. It
    // leaves the data values alone: the block at level 10 keeps data 14, and id 35 with data 14 is
    // then rewritten to 239 + 14 = 253. The last two checks look at unmarked columns.
    for (int y = 0; y < 128; ++y) {
        EXPECT_EQ(tu::blockAt(3, y, 4), 244) << y;
        EXPECT_EQ(tu::blockAt(16 + 15, y, 15), 242) << y;
        EXPECT_EQ(tu::blockAt(16 + 2, y, 2), y == 10 ? 253 : 35) << y;
        EXPECT_EQ(tu::blockAt(16, y, 0), y < 40 ? 1 : 0) << y;
        EXPECT_EQ(tu::blockAt(3, y, 5), y < 40 ? 1 : 0) << y;
    }
}

// The chunk is empty, so whatever shows up in the column comes from the marker. In the nether the
// painted column counts as solid: no open run is found and it is cut from level 83 up, like the
// solid column in the ceiling test below. That shows the marker is painted before the ceiling is
// removed.
TEST_F(ChunkTest, MarkerFillsEveryDrawnLevelAndLosesItsCeilingInTheNether) {
    for (int hell = 0; hell < 2; ++hell) {
        tu::resetGlobals();
        wb::World w(wb::tempDir("markerlevels"));
        w.writeChunkFile(wb::Chunk(0, 0));
        g_Settings.markers = {Marker{0, 0, 5, 6, 253}};
        g_Settings.hell = uint8_t(hell);
        g_Pass.minLevel = 60;
        // The nether case draws levels 60 to 127, far enough to take in the cut at 83; the other
        // one draws 60 to 69.
        g_Pass.levels = hell ? 68 : 10;
        setArea(0, 0, 1, 1, North);
        int loaded = 0;
        load(w.dir(), loaded);
        ASSERT_EQ(loaded, 1);
        for (int y = 60; y < 60 + int(g_Pass.levels); ++y)
            EXPECT_EQ(tu::blockAt(5, y, 6), (hell && y >= 83) ? 0 : 253) << "hell " << hell << " y " << y;
    }
}

// ---------------------------------------------------------- nether ceiling

struct Span {
    // Both ends are included, so a span from 127 to 127 is one block.
    int from, to;
    uint8_t id;
};
struct CeilingCase {
    const char* name;
    std::vector<Span> column;  // levels from..to set to id, the rest air
    int clearedFrom;           // levels clearedFrom..127 become air
};

TEST_F(ChunkTest, NetherCeilingIsRemovedAboveTheFirstOpenRun) {
    // Read from the top, a column is open until its first solid block; below that, the first run
    // of three open levels counts, and clearing starts at its middle one. In the first case 97 to
    // 99 are open, so 98 and up become air. Lava counts as open: 124 to 126 give 125. The lowest
    // run accepted starts at 57 and gives 58; with one at 56, or none, clearing starts at 83.
    const std::vector<CeilingCase> cases = {
        {"roof over three air levels", {{0, 96, 87}, {100, 126, 87}, {127, 127, 7}}, 98},
        {"solid column", {{0, 127, 87}}, 83},
        {"solid down to 50", {{50, 127, 87}}, 83},
        {"lava is open", {{0, 119, 87}, {120, 123, 10}, {124, 126, 11}, {127, 127, 7}}, 125},
        {"open levels above the roof do not count", {{0, 115, 87}, {119, 119, 87}}, 117},
        {"run ending at 57", {{0, 56, 87}, {60, 127, 87}}, 58},
        {"run ending at 56", {{0, 55, 87}, {59, 127, 87}}, 83},
        {"two-level gaps are not a run", {{0, 96, 87}, {100, 121, 87}, {124, 124, 87}, {127, 127, 87}}, 98},
    };
    for (int mode = 0; mode < 3; ++mode) {  // Hell, ServerHell, neither
        for (const CeilingCase& k : cases) {
            tu::resetGlobals();
            wb::World w(wb::tempDir("ceiling"));
            wb::Chunk c(0, 0);
            for (const Span& s : k.column)
                for (int y = s.from; y <= s.to; ++y) c.set(7, y, 9, s.id);
            w.writeChunkFile(c);
            // Either flag alone has to remove the ceiling. The third mode sets neither and expects
            // the column unchanged.
            g_Settings.hell = mode == 0;
            g_Settings.serverHell = mode == 1;
            setArea(0, 0, 1, 1, North);
            int loaded = 0;
            load(w.dir(), loaded);
            ASSERT_EQ(loaded, 1);
            for (int y = 0; y < 128; ++y) {
                // Below the cut the expected block is the one the chunk was given, so the clearing
                // must not reach a level too far down either.
                const uint8_t expected = (mode < 2 && y >= k.clearedFrom) ? 0 : c.get(7, y, 9);
                ASSERT_EQ(tu::blockAt(7, y, 9), expected) << k.name << " mode " << mode << " y " << y;
            }
        }
    }
}

// ------------------------------------------------------------------- light

// The light map of an area of chunk files starts from the mode's value
// (those of region files, whose tables tell where chunks are, see
// LightIsSetBesideTheChunksLoaded).
TEST_F(ChunkTest, LightBufferStartsWithTheModesInitialValue) {
    struct Case {
        int night, cave, blend, sky;
        int initial;
    };  // -1: no buffer
    // The rows also fix which mode wins when two are on: night comes before caves and sky light,
    // and caves come before blending. Both halves of a byte hold the same start, so 0x11 is light
    // 1 at two levels and 0xFF is light 15.
    const Case cases[] = {
        {0, 0, 0, 0, -1},   {1, 0, 0, 0, 0x11}, {0, 1, 0, 0, 0x00}, {0, 0, 1, 0, 0xFF},
        {0, 0, 0, 1, 0xFF}, {1, 1, 0, 0, 0x11}, {0, 1, 1, 0, 0x00}, {1, 0, 0, 1, 0x11},
    };
    for (const Case& k : cases) {
        // An odd lowest level makes the allocation a byte per column larger than the packed levels
        // need, so both parities are tried.
        for (uint32_t minY : {0u, 1u}) {
            tu::resetGlobals();
            wb::World w(wb::tempDir("initial"));
            g_Settings.nightmode = uint8_t(k.night);
            g_Settings.underground = uint8_t(k.cave);
            g_Settings.blendUnderground = uint8_t(k.blend);
            g_Settings.skylight = uint8_t(k.sky);
            g_Pass.minLevel = minY;
            g_Pass.levels = minY ? 126 : 128;
            setArea(0, 0, 2, 1, West);
            int loaded = -1;
            const std::string out = load(w.dir(), loaded);
            // No chunk was written, so the whole buffer still shows its initial value.
            EXPECT_EQ(loaded, 0);
            if (k.initial < 0) {
                EXPECT_EQ(tu::terrain().light, nullptr);
                // Two chunks of 256 columns take 65536 bytes at 128 levels and 64512 at 126, and
                // both round to 0.06 MiB. The line ends there, with no lightmap part.
                EXPECT_NE(out.find("Terrain takes up 0.06MiB\n"), std::string::npos) << out;
                continue;
            }
            ASSERT_NE(tu::terrain().light, nullptr);
            // Allocated size: columns x (levels + 1 + minY mod 2) / 2.
            const size_t size =
                size_t(g_Pass.mapsizeX) * g_Pass.mapsizeZ * ((g_Pass.levels + 1 + minY % 2) / 2);
            // From level 1 with 126 levels this is 64 bytes a column, although the packed levels
            // fill 63. The extra bytes must be set, and cleared below, like the others.
            for (size_t i = 0; i < size; ++i) ASSERT_EQ(tu::terrain().light[i], k.initial) << i;
            clearLightmap(tu::terrain());
            for (size_t i = 0; i < size; ++i) ASSERT_EQ(tu::terrain().light[i], 0) << i;
        }
    }
}

// At night and in sky light a load of region files sets the light of the
// rows of chunks that are nearly whole to the mode's start at once, and in
// the other rows that of each chunk it copies (before the chunk's own
// light) and of the empty chunks around it; the columns of chunks further
// away are never written (nothing reads them).
TEST_F(ChunkTest, LightIsSetBesideTheChunksLoaded) {
    struct Case {
        int night, sky;
        uint8_t initial;
    };
    // The third case has both modes on, where the start of the night mode wins.
    for (const Case& k : {Case{1, 0, 0x11}, Case{0, 1, 0xFF}, Case{1, 1, 0x11}}) {
        tu::resetGlobals();
        g_Settings.nightmode = uint8_t(k.night);
        g_Settings.skylight = uint8_t(k.sky);
        g_Pass.regionFormat = 1;
        wb::World w(wb::tempDir("beside"));
        // The middle of 5 x 5 chunks: eight empty neighbours lie around it, and sixteen chunks
        // further out remain to show what is not touched.
        wb::Chunk c(2, 2);
        c.fill(10, 1);
        w.addChunk(c, true);
        w.flushRegions();
        setArea(0, 0, 5, 5, East);
        int loaded = -1;
        load(w.dir(), loaded);
        EXPECT_EQ(loaded, 1);
        const size_t stride = (g_Pass.levels + 1) / 2;
        for (int cx = 0; cx < 5; ++cx)
            for (int cz = 0; cz < 5; ++cz) {
                if (cx == 2 && cz == 2) continue;  // the chunk's own light
                // Neighbours across a corner count as near too: chunk (1, 1) is expected to be
                // lit, chunk (0, 2) is two away and is not.
                const bool near = std::abs(cx - 2) <= 1 && std::abs(cz - 2) <= 1;
                // One column stands for its whole chunk, at a place off the diagonal.
                const size_t col = tu::columnOf(16 * cx + 5, 16 * cz + 9);
                const uint8_t* lit = tu::terrain().light + col * stride;
                int wrong = 0;
                // Bytes that were never written are expected to read as 0. Wrong bytes are
                // counted, so a bad chunk gives one failure instead of one per byte.
                for (size_t b = 0; b < stride; ++b) wrong += lit[b] != (near ? k.initial : 0);
                EXPECT_EQ(wrong, 0) << "chunk " << cx << " " << cz;
            }
    }
}

TEST_F(ChunkTest, SizeLineShowsTerrainAndLightmap) {
    wb::World w(wb::tempDir("sizes"));
    g_Settings.nightmode = 1;
    setArea(-1, -1, 2, 2, North);  // 48 x 48 columns of 128 levels
    int loaded = 0;
    const std::string out = load(w.dir(), loaded);
    // 48 * 48 * 128 bytes are 0.28 MiB, and the light map, at half a byte per level, takes half of
    // that.
    EXPECT_NE(out.find("Terrain takes up 0.28MiB, lightmap 0.14MiB\n"), std::string::npos) << out;
    clearLightmap(tu::terrain());
    tu::resetGlobals();
    clearLightmap(tu::terrain());  // no buffer: nothing to clear
    EXPECT_EQ(tu::terrain().light, nullptr);
}

TEST_F(ChunkTest, LightRulesForNightAndSkyLight) {
    struct Case {
        int night, sky;
        uint8_t block, skyLight, expected;
    };
    // At night the block light is taken as it is. In sky light the larger of the two counts, so 4
    // and 12 give 12. With both modes on the sky light is first lowered by 12, down to 0 at least:
    // 15 becomes 3 and beats block light 2 but not 5, while 8 becomes 0.
    const Case cases[] = {
        {1, 0, 9, 15, 9}, {1, 0, 0, 15, 0}, {0, 1, 4, 12, 12}, {0, 1, 13, 2, 13}, {1, 1, 0, 15, 3},
        {1, 1, 0, 8, 0},  {1, 1, 2, 15, 3}, {1, 1, 5, 15, 5},  {1, 1, 0, 5, 0},   {1, 1, 0, 14, 2},
    };
    for (const Case& k : cases) {
        tu::resetGlobals();
        wb::World w(wb::tempDir("light"));
        wb::Chunk c(0, 0);
        c.setBlockLight(4, 70, 4, k.block);
        c.setSkyLight(4, 70, 4, k.skyLight);
        // Level 71 shares its byte with level 70, so a value written into the wrong half, or into
        // both, shows up here.
        c.setBlockLight(4, 71, 4, 0);
        c.setSkyLight(4, 71, 4, 0);
        // The same values at an odd level: the high half of a packed byte.
        c.setBlockLight(4, 73, 4, k.block);
        c.setSkyLight(4, 73, 4, k.skyLight);
        w.writeChunkFile(c);
        g_Settings.nightmode = uint8_t(k.night);
        g_Settings.skylight = uint8_t(k.sky);
        setArea(-1, -1, 2, 2, South);
        int loaded = 0;
        load(w.dir(), loaded);
        ASSERT_EQ(loaded, 1);
        const std::string what = "night " + std::to_string(k.night) + " sky " + std::to_string(k.sky) +
                                 " block " + std::to_string(k.block) + " skylight " +
                                 std::to_string(k.skyLight);
        EXPECT_EQ(lightAt(4, 70, 4), k.expected) << what;
        EXPECT_EQ(lightAt(4, 71, 4), 0) << what;
        EXPECT_EQ(lightAt(4, 73, 4), k.expected) << what;
        // A column of a missing chunk keeps the initial value.
        EXPECT_EQ(lightAt(-3, 70, 20), k.night ? 1 : 15) << what;
    }
}

// The lowest drawn level goes into a low half even when it is odd. From level 60, the lights 5 and
// 6 of levels 60 and 61 pack to 0x65; from level 61, the lights 6 and 7 of levels 61 and 62 pack
// to 0x76.
TEST_F(ChunkTest, LightPackingFollowsTheLowestLevel) {
    struct Case {
        uint32_t minY, levels;
        std::vector<uint8_t> bytes;
    };
    // Block light at level y is y - 55; the neighbouring column gets y - 58.
    const Case cases[] = {
        {60, 10, {0x65, 0x87, 0xA9, 0xCB, 0xED}},
        {61, 6, {0x76, 0x98, 0xBA}},
        {60, 5, {0x65, 0x87, 0x19}},  // the unused high half keeps its initial 1
        {61, 5, {0x76, 0x98, 0x1A}},
    };
    for (const Case& k : cases) {
        tu::resetGlobals();
        wb::World w(wb::tempDir("packing"));
        wb::Chunk c(0, 0);
        for (int y = 56; y < 70; ++y) {
            // The id equals the level, so the last loop can tell from a cell alone which level was
            // copied into it.
            c.set(3, y, 8, uint8_t(y));
            c.setBlockLight(3, y, 8, uint8_t(y - 55));
            c.setBlockLight(3, y, 9, uint8_t(y - 58));
        }
        w.writeChunkFile(c);
        g_Settings.nightmode = 1;
        g_Pass.minLevel = k.minY;
        g_Pass.levels = k.levels;
        setArea(0, 0, 1, 1, North);
        int loaded = 0;
        load(w.dir(), loaded);
        ASSERT_EQ(loaded, 1);
        const size_t stride = (k.levels + 1) / 2;
        ASSERT_EQ(stride, k.bytes.size());
        const size_t col = columnOf(3, 8);
        // The two columns lie next to each other in the buffer, so a column that writes past its
        // last byte damages the one compared with it.
        ASSERT_EQ(columnOf(3, 9), col + 1);
        for (size_t i = 0; i < stride; ++i) {
            EXPECT_EQ(tu::terrain().light[col * stride + i], k.bytes[i])
                << "minY " << k.minY << " byte " << i;
            // The neighbour's light is 3 lower at each level, so its bytes follow from the
            // expected ones: 0x65 becomes 0x32.
            const int lo = (k.bytes[i] & 15) - 3, hi = (k.bytes[i] >> 4) - 3;
            // With an odd number of levels the high half of the last byte belongs to no level. It
            // has to keep the night start of 1 and not take the light of the level above the drawn
            // ones.
            const bool spare = k.levels % 2 == 1 && i == stride - 1;
            EXPECT_EQ(tu::terrain().light[(col + 1) * stride + i], uint8_t((spare ? 1 : hi) << 4 | lo))
                << "minY " << k.minY << " byte " << i;
        }
        for (uint32_t o = 0; o < k.levels; ++o)
            EXPECT_EQ(tu::terrain().cells[col * k.levels + o], k.minY + o)
                << "minY " << k.minY << " offset " << o;
    }
}

TEST_F(ChunkTest, CaveModeTorchesLightOnlyColumnsInsideTheBorder) {
    // The lit box runs from 18 columns below the torch to 17 above it along X and Z, cut to the
    // columns at least 16 from the area's edges, here 16 to 47 and 16 to 31. The first torch
    // stands at (40, 30): X gives 22 to 57, cut to 47. In height it reaches from 5 bytes below the
    // torch's byte to 3 above: level 64 is byte 32, so 27 to 35. Near the bottom it is cut at byte
    // 0.
    struct Case {
        int orientation;
        int cx, cz, lx, y, lz;  // the torch
        uint32_t minY, levels;
        int x0, x1, z0, z1;      // lit area columns, inclusive
        std::vector<int> bytes;  // lit bytes of each lit column
    };
    // Area: chunks 0..3 along X, 0..2 along Z (64 x 48 blocks).
    const std::vector<Case> cases = {
        {North, 2, 1, 8, 64, 14, 0, 128, 22, 47, 16, 31, {27, 28, 29, 30, 31, 32, 33, 34, 35}},
        {East, 2, 1, 8, 64, 14, 0, 128, 22, 47, 16, 31, {27, 28, 29, 30, 31, 32, 33, 34, 35}},
        {South, 2, 1, 8, 64, 14, 0, 128, 22, 47, 16, 31, {27, 28, 29, 30, 31, 32, 33, 34, 35}},
        {West, 2, 1, 8, 64, 14, 0, 128, 22, 47, 16, 31, {27, 28, 29, 30, 31, 32, 33, 34, 35}},
        {North, 0, 0, 2, 40, 3, 0, 128, 16, 19, 16, 20, {15, 16, 17, 18, 19, 20, 21, 22, 23}},
        {West, 3, 2, 15, 40, 15, 0, 128, 45, 47, 29, 31, {15, 16, 17, 18, 19, 20, 21, 22, 23}},
        {North, 1, 1, 0, 127, 0, 1, 127, 16, 33, 16, 31, {58, 59, 60, 61, 62}},
        {East, 1, 1, 0, 3, 0, 1, 127, 16, 33, 16, 31, {0, 1, 2, 3, 4}},
        {South, 1, 1, 0, 20, 0, 20, 3, 16, 33, 16, 31, {0}},
    };
    for (const Case& k : cases) {
        tu::resetGlobals();
        wb::World w(wb::tempDir("torch"));
        wb::Chunk c(k.cx, k.cz);
        c.set(k.lx, k.y, k.lz, 50);
        c.withBlockLight = c.withSkyLight = false;  // not needed in cave mode
        w.writeChunkFile(c);
        g_Settings.underground = 1;
        g_Pass.minLevel = k.minY;
        g_Pass.levels = k.levels;
        setArea(0, 0, 4, 3, k.orientation);
        int loaded = 0;
        load(w.dir(), loaded);
        ASSERT_EQ(loaded, 1);
        const size_t stride = (k.levels + 1) / 2;
        int lit = 0;
        for (int x = 0; x < 64; ++x) {
            for (int z = 0; z < 48; ++z) {
                const bool inside = x >= k.x0 && x <= k.x1 && z >= k.z0 && z <= k.z1;
                for (size_t b = 0; b < stride; ++b) {
                    const bool on =
                        inside && std::find(k.bytes.begin(), k.bytes.end(), int(b)) != k.bytes.end();
                    // columnOf turns the area column into the buffer's, so one box describes the
                    // same torch in all four orientations.
                    const uint8_t v = tu::terrain().light[columnOf(x, z) * stride + b];
                    ASSERT_EQ(v, on ? 0xFF : 0x00)
                        << "torch y " << k.y << " column " << x << "," << z << " byte " << b;
                    lit += on;
                }
            }
        }
        // Guards the table itself: a byte listed beyond the end of a column would never be visited
        // above and would go unnoticed. The first case has 26 * 16 * 9 = 3744 lit bytes.
        EXPECT_EQ(lit, (k.x1 - k.x0 + 1) * (k.z1 - k.z0 + 1) * int(k.bytes.size()));
    }
}

TEST_F(ChunkTest, CaveModeIgnoresTheChunksLightAlsoAtNight) {
    wb::World w(wb::tempDir("cavenight"));
    wb::Chunk c(1, 1);
    // Full light throughout the chunk, so that copying any of it would show at once against the
    // low start value.
    c.fillLight(15, 15);
    c.set(0, 64, 0, 50);  // area column (16, 16)
    w.writeChunkFile(c);
    g_Settings.underground = 1;
    g_Settings.nightmode = 1;
    setArea(0, 0, 3, 3, North);
    int loaded = 0;
    load(w.dir(), loaded);
    ASSERT_EQ(loaded, 1);
    for (int x = 0; x < 48; ++x) {
        for (int z = 0; z < 48; ++z) {
            const bool inside = x >= 16 && x <= 31 && z >= 16 && z <= 31;  // clipped to the border
            for (int b = 0; b < 64; ++b) {
                // The torch reaches past the inner 16 x 16 columns on all sides, so the border
                // alone shapes the lit box. Elsewhere the start value of the night mode remains,
                // as night wins over caves there.
                const bool on = inside && b >= 27 && b <= 35;
                ASSERT_EQ(tu::terrain().light[columnOf(x, z) * 64 + b], on ? 0xFF : 0x11)
                    << x << "," << z << " " << b;
            }
        }
    }
}

// Cave mode collects every torch of the levels it keeps, column by column
// and lowest first: several in one group of 16 levels, at the edges of the
// groups and in the levels after the last whole group.
TEST_F(ChunkTest, CaveModeCollectsEveryTorchOfTheKeptLevels) {
    const int levelsWithTorches[] = {0, 1, 15, 16, 17, 31, 32, 63, 64, 100, 101, 111, 112, 126, 127};
    wb::Chunk c(0, 0);
    c.fill(0, 1);
    for (int y : levelsWithTorches) c.set(3, y, 9, 50);
    c.set(12, 40, 2, 50);
    c.set(12, 41, 2, 51);  // fire, next to the torch
    const std::vector<uint8_t> doc = wb::chunkNbt(c);
    // The ranges differ in how they divide by 16: 128 levels are eight whole groups, 100 are six
    // and four levels more, and 11 do not fill one.
    const struct { uint32_t minY, levels; } cases[] = {{0, 128}, {1, 127}, {16, 100}, {5, 11}, {100, 28}};
    for (const auto& k : cases) {
        tu::resetGlobals();
        g_Settings.underground = 1;
        g_Pass.minLevel = k.minY;
        g_Pass.levels = k.levels;
        setArea(0, 0, 1, 1, North);
        // This test calls the chunk decoder directly to see its torch list, so it does the
        // preparation itself: the buffers are allocated first, then the chunk owners are reset for
        // this load, and they are released once the chunk is in.
        allocateTerrain(tu::terrain(), passShape(), lightOptions());
        const LoadOptions options = loadOptions();
        const ChunkLoad load{tu::terrain(), passArea(), g_Pass.totalArea(), options};
        resetChunkOwners(load);
        // The decoder gets a pointer it may write through, so each round works on a fresh copy of
        // the document.
        std::vector<uint8_t> bytes = doc;
        LoadOutput out;
        EXPECT_TRUE(loadChunkRecord(load, bytes.data(), unsigned(bytes.size()), 1, out));
        releaseChunkOwners();
        std::vector<std::tuple<int64_t, int64_t, int>> want, got;
        // Built in the order the torches must come out: column (3, 9) upwards, then column (12,
        // 2). From level 5 with 11 levels just the torch at 15 is left.
        for (int y : levelsWithTorches)
            if (uint32_t(y) >= k.minY && uint32_t(y) < k.minY + k.levels) want.emplace_back(3, 9, y);
        if (k.minY <= 40 && 40 < k.minY + k.levels) want.emplace_back(12, 2, 40);
        for (const Torch& t : out.torches) got.emplace_back(t.x, t.z, t.y);
        // Comparing whole vectors also catches a torch reported twice, one out of order, and the
        // fire at level 41.
        EXPECT_EQ(got, want) << "minY " << k.minY << " levels " << k.levels;
    }
}

TEST_F(ChunkTest, TorchInASmallAreaLightsNothing) {
    wb::World w(wb::tempDir("torchsmall"));
    wb::Chunk c(0, 0);
    c.set(8, 64, 8, 50);
    w.writeChunkFile(c);
    g_Settings.underground = 1;
    setArea(0, 0, 2, 2, North);  // 32 x 32: no column is 16 blocks inside every edge
    int loaded = 0;
    load(w.dir(), loaded);
    ASSERT_EQ(loaded, 1);
    // In cave mode the light starts at 0, so any byte the torch lit would be seen. A border of 16
    // on both sides of 32 columns leaves none between.
    for (size_t i = 0; i < size_t(32) * 32 * 64; ++i) ASSERT_EQ(tu::terrain().light[i], 0) << i;
}

// --------------------------------------------------------- damaged chunks

TEST_F(ChunkTest, MissingOrShortTagsAreReported) {
    // The message and the outcome are separate: a chunk without the sky light it needs is dropped
    // silently, so a missing message does not mean that it was loaded.
    struct Case {
        const char* name;
        std::function<void(wb::Chunk&)> damage;
        int night, sky, cave;
        const char* message;  // null: silent
        bool loads;
    };
    // A chunk needs 32768 block bytes and 16384 for each packed array; one byte less counts as
    // missing, while more is accepted. Light arrays are required just where the mode reads them:
    // block light at night and in sky light, sky light in sky light, and neither in caves or by
    // day.
    const std::vector<Case> cases = {
        {"no level", [](wb::Chunk& c) { c.withLevel = false; }, 0, 0, 0, "No level", false},
        {"no position", [](wb::Chunk& c) { c.withPos = false; }, 0, 0, 0, "No pos", false},
        {"no blocks", [](wb::Chunk& c) { c.withBlocks = false; }, 0, 0, 0, "No blocks", false},
        {"short blocks", [](wb::Chunk& c) { c.blocks.resize(32767); }, 0, 0, 0, "No blocks", false},
        {"long blocks", [](wb::Chunk& c) { c.blocks.resize(40000, 1); }, 0, 0, 0, nullptr, true},
        {"no data", [](wb::Chunk& c) { c.withData = false; }, 0, 0, 0, "No block data", false},
        {"short data", [](wb::Chunk& c) { c.data.resize(16383); }, 0, 0, 0, "No block data", false},
        {"no block light at night", [](wb::Chunk& c) { c.withBlockLight = false; }, 1, 0, 0, "No block light",
         false},
        {"short block light with sky", [](wb::Chunk& c) { c.blockLight.resize(16383); }, 0, 1, 0,
         "No block light", false},
        {"no block light by day", [](wb::Chunk& c) { c.withBlockLight = false; }, 0, 0, 0, nullptr, true},
        {"no light in caves", [](wb::Chunk& c) { c.withBlockLight = c.withSkyLight = false; }, 0, 0, 1,
         nullptr, true},
        {"no sky light with sky", [](wb::Chunk& c) { c.withSkyLight = false; }, 0, 1, 0, nullptr, false},
        {"short sky light with sky", [](wb::Chunk& c) { c.skyLight.resize(16383); }, 1, 1, 0, nullptr, false},
        {"no sky light at night", [](wb::Chunk& c) { c.withSkyLight = false; }, 1, 0, 0, nullptr, true},
    };
    for (Layout layout : {ChunkFiles, RegionFiles}) {
        for (const Case& k : cases) {
            tu::resetGlobals();
            wb::World w(wb::tempDir("tags"));
            // The intact neighbour shows that a damaged chunk is skipped without ending the load
            // or spoiling what comes after it.
            wb::Chunk bad(0, 0), good(1, 0);
            bad.fill(10, 1);
            good.fill(10, 1);
            k.damage(bad);
            writeWorld(w, layout, {bad, good});
            g_Settings.nightmode = uint8_t(k.night);
            g_Settings.skylight = uint8_t(k.sky);
            g_Settings.underground = uint8_t(k.cave);
            setArea(0, 0, 2, 1, North);
            int loaded = 0;
            const std::vector<std::string> lines = tu::loaderMessages(load(w.dir(), loaded));
            const std::vector<std::string> expected =
                k.message ? std::vector<std::string>{k.message} : std::vector<std::string>{};
            EXPECT_EQ(lines, expected) << k.name << " layout " << layout;
            EXPECT_EQ(loaded, k.loads ? 2 : 1) << k.name << " layout " << layout;
            EXPECT_EQ(tu::blockAt(3, 5, 3), k.loads ? 1 : 0) << k.name << " layout " << layout;
            EXPECT_EQ(tu::blockAt(19, 5, 3), 1) << k.name << " layout " << layout;
        }
    }
}

TEST_F(ChunkTest, ChunksOutsideTheAreaAreRejected) {
    struct Case {
        int storedX, storedZ;
        const char* message;
    };
    // The area is -1 to 1 in both directions, as its upper bound of 2 is exclusive. The extreme
    // positions would overflow an int when multiplied by 16, so they have to be turned away before
    // any block position is computed.
    const Case cases[] = {
        {5, 3, "Chunk is out of bounds. 5 3"},
        {2, 0, "Chunk is out of bounds. 2 0"},    // the exclusive upper bound
        {0, -2, "Chunk is out of bounds. 0 -2"},  // below the lower bound
        {INT_MIN, INT_MAX, "Chunk is out of bounds. -2147483648 2147483647"},
        {INT_MAX, 0, "Chunk is out of bounds. 2147483647 0"},
    };
    for (Layout layout : {ChunkFiles, RegionFiles}) {
        for (const Case& k : cases) {
            tu::resetGlobals();
            wb::World w(wb::tempDir("bounds"));
            wb::Chunk c(0, 0);
            c.fill(10, 1);
            // The file name or header slot still says (0, 0), which is inside the area, so the
            // rejection has to come from the position stored in the chunk.
            c.storedX = k.storedX;
            c.storedZ = k.storedZ;
            writeWorld(w, layout, {c});
            setArea(-1, -1, 2, 2, East);
            int loaded = -1;
            const std::vector<std::string> lines = tu::loaderMessages(load(w.dir(), loaded));
            // Region files hold many chunks of other areas: no message there.
            const std::vector<std::string> expected =
                layout == ChunkFiles ? std::vector<std::string>{k.message} : std::vector<std::string>{};
            EXPECT_EQ(lines, expected) << k.message;
            EXPECT_EQ(loaded, 0) << k.message;
            // A rejected chunk must not leave a single block behind, even at a wrapped position.
            for (size_t i = 0; i < size_t(g_Pass.mapsizeX) * g_Pass.mapsizeZ * g_Pass.levels; ++i)
                ASSERT_EQ(tu::terrain().cells[i], 0) << k.message;
        }
    }
}

// Here both positions lie inside the area, so the test shows which one is used: the stored (1, -1)
// puts the block at world column (18, -13), and the place that the file name gives stays empty.
TEST_F(ChunkTest, ChunkIsPlacedByItsOwnPosition) {
    for (Layout layout : {ChunkFiles, RegionFiles}) {
        tu::resetGlobals();
        wb::World w(wb::tempDir("ownpos"));
        wb::Chunk c(0, 0);  // file name / header slot of chunk (0, 0)
        c.set(2, 5, 3, 1);
        c.storedX = 1;
        c.storedZ = -1;
        writeWorld(w, layout, {c});
        setArea(-1, -1, 2, 2, North);
        int loaded = 0;
        load(w.dir(), loaded);
        EXPECT_EQ(loaded, 1);
        EXPECT_EQ(tu::blockAt(16 + 2, 5, -16 + 3), 1) << layout;
        EXPECT_EQ(tu::blockAt(2, 5, 3), 0) << layout;
    }
}

// ----------------------------------------------------------- size estimate

TEST_F(ChunkTest, TerrainSizeEstimate) {
    // cx and cz are the size in chunks without the border; bytes leaves out the height map, which
    // is added in the check.
    struct Case {
        int cx, cz;
        uint32_t levels;
        int night, cave, blend, sky, biomes;
        uint64_t bytes;
    };
    // A border of one chunk on each side is included, so 1 x 1 counts as 9 chunks and 3 x 1 as 15.
    // A block takes one byte, any light mode adds half as much again, and biomes add 512 bytes per
    // chunk. The seventh row is 26880 + 13440 + 7680 = 48000 bytes. The last two need more than 32
    // bits.
    const Case cases[] = {
        {1, 1, 128, 0, 0, 0, 0, 0, 9ull * 256 * 128},
        {1, 1, 128, 1, 0, 0, 0, 0, 9ull * 256 * 128 * 3 / 2},
        {1, 1, 128, 0, 1, 0, 0, 0, 9ull * 256 * 128 * 3 / 2},
        {1, 1, 128, 0, 0, 1, 0, 0, 9ull * 256 * 128 * 3 / 2},
        {1, 1, 128, 0, 0, 0, 1, 0, 9ull * 256 * 128 * 3 / 2},
        {1, 1, 128, 0, 0, 0, 0, 1, 9ull * 256 * 128 + 512 * 9},
        {3, 1, 7, 1, 0, 0, 0, 1, 15ull * 256 * 7 + 15ull * 256 * 7 / 2 + 512 * 15},
        {10000, 10000, 128, 0, 0, 0, 0, 0, 3278110851072ull},
        {10000, 10000, 128, 0, 0, 0, 1, 0, 4917166276608ull},
    };
    for (const Case& k : cases) {
        tu::resetGlobals();
        g_Pass.levels = k.levels;
        g_Settings.nightmode = uint8_t(k.night);
        g_Settings.underground = uint8_t(k.cave);
        g_Settings.blendUnderground = uint8_t(k.blend);
        g_Settings.skylight = uint8_t(k.sky);
        g_Settings.useBiomes = uint8_t(k.biomes);
        // Besides the blocks, light and biomes: a 4-byte height map entry per column.
        const uint64_t columns = uint64_t(k.cx + 2) * uint64_t(k.cz + 2) * 256;
        EXPECT_EQ(tu::terrainSize(k.cx, k.cz), k.bytes + 4 * columns) << k.cx << "x" << k.cz;
    }
}

}  // namespace
