// World scanning in both layouts, the whole-world loader that walks the
// scan's list, the extent of block-state worlds without their unfinished
// chunks, and the crop of a whole-world picture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/layer_options.h"
#include "app/settings.h"
#include "colors/biome_state.h"
#include "testutil.h"
#include "world/area_loader.h"
#include "world/terrain.h"
#include "world/world_crop.h"
#include "world/world_scan.h"
#include "worldbuilder.h"

namespace {

// What a scan or load printed, without progress lines and the buffer size
// line.
std::vector<std::string> messages(const std::string& out) {
    // Lines that begin with "Terrain takes up" are dropped because the size they report is not
    // what these tests are about; the rest keep their order, so callers can compare the whole
    // output.
    std::vector<std::string> lines;
    for (std::string& line : tu::outputLines(out))
        if (line.rfind("Terrain takes up", 0) != 0) lines.push_back(std::move(line));
    return lines;
}

// Runs the scan; returns its messages, sets ok and, as the driver does, the
// current area to the bounds it found.
std::vector<std::string> scan(const std::string& dir, bool& ok) {
    return messages(tu::capture([&] {
        ChunkArea found = passArea();
        ok = scanWorldDirectory(dir.c_str(), scanOptions(), found);
        g_Pass.fromChunkX = int32_t(found.fromX);
        g_Pass.fromChunkZ = int32_t(found.fromZ);
        g_Pass.toChunkX = int32_t(found.toX);
        g_Pass.toChunkZ = int32_t(found.toZ);
    }));
}

// The maximum is exclusive: a single chunk at (5, 0) gives Min (5|0) and Max (6|1).
std::string bounds(int fx, int fz, int tx, int tz) {
    return "Min: (" + std::to_string(fx) + "|" + std::to_string(fz) + ") Max: (" + std::to_string(tx) + "|" +
           std::to_string(tz) + ")";
}

// What the driver does before loading a single pass over the scanned world.
void widenForPass(int orientation) {
    // Call it once after each scan, since every call moves the bounds outward by another chunk.
    // The sizes are in blocks and must be worked out after the widening: chunks -1 to 3
    // (exclusive) become -2 to 4, which is 6 chunks or 96 blocks. East and West turn the map a
    // quarter, so the two extents change places.
    g_Settings.orientation = Orientation(orientation);
    --g_Pass.fromChunkX;
    --g_Pass.fromChunkZ;
    ++g_Pass.toChunkX;
    ++g_Pass.toChunkZ;
    const uint32_t ex = 16u * uint32_t(g_Pass.toChunkX - g_Pass.fromChunkX),
                   ez = 16u * uint32_t(g_Pass.toChunkZ - g_Pass.fromChunkZ);
    const bool swapped = orientation == East || orientation == West;
    g_Pass.mapsizeX = swapped ? ez : ex;
    g_Pass.mapsizeZ = swapped ? ex : ez;
}

// One block with a chosen id in the chunk's corner is enough to recognise it after loading: chunk
// (2, -1) shows its id at block (32, 30, -16).
wb::Chunk markedChunk(int x, int z, uint8_t id) {
    wb::Chunk c(x, z);
    c.set(0, 30, 0, id);
    return c;
}

// It returns void because ASSERT_TRUE leaves the function with a bare return. A chunk file is
// packed with gzip, while the region records in this file use zlib.
void writeChunkAt(const std::string& path, const wb::Chunk& c) {
    ASSERT_TRUE(wb::writeFile(path, wb::gzipBytes(wb::chunkNbt(c))));
}

// Scanner, loader and crop pass their results through g_Pass and other globals, so tests would
// otherwise see each other's bounds.
class ScanTest : public tu::FreshGlobals<> {};

// ------------------------------------------------------ chunk-file layout

TEST_F(ScanTest, ChunkFileNamesGiveThePositions) {
    struct Case {
        const char* name;
        const char* line;
    };
    // Any pair of directory names will do; only the file name counts.
    const Case cases[] = {
        {"c.-1.a.dat", "Min: (-1|10) Max: (0|11)"},
        {"c.zz.0.dat", "Min: (1295|0) Max: (1296|1)"},
        {"c.0.-zz.dat", "Min: (0|-1295) Max: (1|-1294)"},
        {"c.334.0.dat", "Ignoring bad chunk at 4000 0"},
        {"c.0.-334.dat", "Ignoring bad chunk at 0 -4000"},
        {"c.3333.0.dat", "Ignoring bad chunk at 143967 0"},
        {"c.5", "Min: (5|0) Max: (6|1)"},  // no second '.': Z is 0
        {"c.1.2", "Min: (1|2) Max: (2|3)"},
        {"c..7.dat", "Min: (0|7) Max: (1|8)"},
        {"c.", "Min: (0|0) Max: (1|1)"},
    };
    // The numbers in the names are base 36: zz is 35*36+35 = 1295, a is 10, and 334 is
    // 3*1296+3*36+4 = 4000. Positions of 4000 or more either way are refused, and a missing or
    // empty number reads as 0.
    for (const Case& k : cases) {
        // Several worlds are scanned within one test, so the state is cleared for each; the
        // fixture does that only between tests.
        tu::resetGlobals();
        wb::World w(wb::tempDir("chunknames"));
        // A single byte is no valid chunk, which shows that the scan goes by the name and does not
        // read the content.
        ASSERT_TRUE(wb::writeFile(w.dir() + "/zz/q1/" + k.name, {1}));
        bool ok = false;
        std::vector<std::string> lines = scan(w.dir(), ok);
        EXPECT_TRUE(ok) << k.name;
        ASSERT_GE(lines.size(), 2u) << k.name;
        EXPECT_EQ(lines[0], "Scanning world...") << k.name;
        if (std::string(k.line).rfind("Ignoring", 0) == 0) {
            // Nothing found: no bounds line, and an empty area.
            EXPECT_EQ(lines, (std::vector<std::string>{"Scanning world...", k.line})) << k.name;
            // An area with nothing in it is recognised by a maximum that is not above the minimum.
            EXPECT_LE(g_Pass.toChunkX, g_Pass.fromChunkX) << k.name;
        } else {
            EXPECT_EQ(lines, (std::vector<std::string>{"Scanning world...", k.line})) << k.name;
        }
    }
}

TEST_F(ScanTest, ChunkScanTakesOnlyFilesTwoLevelsDown) {
    wb::World w(wb::tempDir("levels"));
    // These two are the only files that count. Each decoy below is placed at 9, 9, so taking even
    // one would raise the maximum from (3|4) to (10|10).
    writeChunkAt(w.dir() + "/a/b/c.2.3.dat", markedChunk(2, 3, 1));
    writeChunkAt(w.dir() + "/a/c/c.-2.-1.dat", markedChunk(-2, -1, 1));
    ASSERT_TRUE(wb::writeFile(w.dir() + "/a/b/x.9.9.dat", {1}));       // not a chunk name
    ASSERT_TRUE(wb::writeFile(w.dir() + "/a/b/C.9.9.dat", {1}));       // case matters
    wb::makeDirs(w.dir() + "/a/b/c.9.9.dat");                          // a directory
    ASSERT_TRUE(wb::writeFile(w.dir() + "/a/b/deep/c.9.9.dat", {1}));  // three levels down
    // The link leads back to the world's own root, so a walk that followed it without a limit on
    // depth would not end.
    ASSERT_EQ(symlink(w.dir().c_str(), (w.dir() + "/a/loop").c_str()), 0);
    bool ok = false;
    std::vector<std::string> lines = scan(w.dir(), ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(lines, (std::vector<std::string>{"Scanning world...", bounds(-2, -1, 3, 4)}));
}

TEST_F(ScanTest, ChunkScanNeedsAListableWorldWithSubdirectories) {
    wb::World empty(wb::tempDir("empty"));  // only level.dat
    // Set to the opposite of the expected result, so that the check proves the scan wrote it.
    bool ok = true;
    EXPECT_EQ(scan(empty.dir(), ok), std::vector<std::string>{});
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(scan(empty.dir() + "/missing", ok), std::vector<std::string>{});
    EXPECT_FALSE(ok);

    wb::World hollow(wb::tempDir("hollow"));
    // Two levels of directories without a chunk file are a valid but empty world: the scan
    // succeeds and only the area is empty, unlike the two failures above, which do not even print
    // the first line.
    wb::makeDirs(hollow.dir() + "/0/0");
    EXPECT_EQ(scan(hollow.dir(), ok), (std::vector<std::string>{"Scanning world..."}));
    EXPECT_TRUE(ok);
    EXPECT_LE(g_Pass.toChunkX, g_Pass.fromChunkX);
}

TEST_F(ScanTest, WholeChunkWorldLoadsTwiceInARow) {
    wb::World w(wb::tempDir("entirechunks"));
    w.writeChunkFile(markedChunk(0, 0, 3));
    w.writeChunkFile(markedChunk(2, -1, 4));
    w.writeChunkFile(markedChunk(-1, 1, 5));
    bool ok = false;
    scan(w.dir(), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(g_Pass.fromChunkX, -1);
    EXPECT_EQ(g_Pass.toChunkZ, 2);
    widenForPass(North);
    for (int round = 0; round < 2; ++round) {
        bool loadedOk = false;
        const std::vector<std::string> lines =
            messages(tu::capture([&] { loadedOk = tu::loadEntireTerrain(); }));
        EXPECT_TRUE(loadedOk);
        EXPECT_EQ(lines, std::vector<std::string>{"Loading all chunks.."});
        EXPECT_EQ(tu::blockAt(0, 30, 0), 3) << round;
        EXPECT_EQ(tu::blockAt(32, 30, -16), 4) << round;
        EXPECT_EQ(tu::blockAt(-16, 30, 16), 5) << round;
    }
}

// ----------------------------------------------------- region-file layout

class RegionScanTest : public ScanTest {
protected:
    void SetUp() override {
        // The base class goes first, so that the flag is set on the state it leaves behind. Tests
        // that call resetGlobals() themselves have to set the flag again.
        ScanTest::SetUp();
        g_Pass.regionFormat = 1;
    }
};

TEST_F(RegionScanTest, BoundsComeFromTheChunksInTheHeaders) {
    wb::World w(wb::tempDir("regionbounds"));
    w.addRegionChunk(markedChunk(0, 0, 3));
    w.addRegionChunk(markedChunk(3, 5, 4));
    w.addRegionChunk(markedChunk(-1, 31, 5));  // region (-1, 0)
    w.flushRegions();
    bool ok = false;
    EXPECT_EQ(scan(w.dir(), ok), (std::vector<std::string>{"Scanning world...", bounds(-1, 0, 4, 32)}));
    EXPECT_TRUE(ok);

    widenForPass(North);
    bool loadedOk = false;
    const std::vector<std::string> lines = messages(tu::capture([&] { loadedOk = tu::loadEntireTerrain(); }));
    EXPECT_TRUE(loadedOk);
    EXPECT_EQ(lines, std::vector<std::string>{"Loading all chunks.."});
    EXPECT_EQ(tu::blockAt(0, 30, 0), 3);
    EXPECT_EQ(tu::blockAt(48, 30, 80), 4);
    EXPECT_EQ(tu::blockAt(-16, 30, 496), 5);
}

TEST_F(RegionScanTest, RegionFileNamesGiveThePositions) {
    struct Case {
        const char* name;
        const char* line;
        WorldFormat format;
    };
    constexpr WorldFormat kMcr = WorldFormat::kMcRegion, kMca = WorldFormat::kAnvil;
    const Case cases[] = {
        {"r.125.0.mcr", "Ignoring bad region at 4000 0", kMcr},
        {"r.0.-125.mcr", "Ignoring bad region at 0 -4000", kMcr},
        {"r.124.-1.mcr", "Min: (3968|-32) Max: (3969|-31)", kMcr},
        {"r.-1.2.data", "Min: (-32|64) Max: (-31|65)", kMcr},
        {"r.+1.0.mcr", "Min: (32|0) Max: (33|1)", kMcr},
        {"r..2.mcr", "Min: (0|64) Max: (1|65)", kMcr},
        {"r.3.4.data", "Min: (96|128) Max: (97|129)", kMcr},
        // Only the names of the dimension's format are read: no extension,
        // the other format, a backup copy.
        {"r.3.4", nullptr, kMcr},
        {"r.3.4.mca", nullptr, kMcr},
        {"r.3.4.mcr.bak", nullptr, kMcr},
        {"r.3.4.mca", "Min: (96|128) Max: (97|129)", kMca},
        {"r.-1.2.data",
         "Note: 1 McRegion files (.mcr) from before the world's conversion to Anvil are not drawn.", kMca},
        {"r.3.4.mcr",
         "Note: 1 McRegion files (.mcr) from before the world's conversion to Anvil are not drawn.", kMca},
    };
    for (const Case& k : cases) {
        tu::resetGlobals();
        g_Pass.regionFormat = 1;
        g_Pass.format = k.format;
        wb::World w(wb::tempDir("regionnames"));
        // Chunk index 0: the region's first chunk.
        ASSERT_TRUE(wb::writeFile(w.dir() + "/region/" + k.name,
                                  wb::regionBytes({{0, wb::regionRecord(wb::zlibBytes({1}), 2)}})));
        bool ok = false;
        std::vector<std::string> expected{"Scanning world..."};
        if (k.line != nullptr) expected.push_back(k.line);
        EXPECT_EQ(scan(w.dir(), ok), expected) << k.name;
        EXPECT_TRUE(ok);
        const bool found = k.line != nullptr && std::string(k.line).rfind("Min", 0) == 0;
        EXPECT_EQ(g_Pass.toChunkX > g_Pass.fromChunkX, found) << k.name;
    }
}

TEST_F(RegionScanTest, OddNamesAndDirectoriesAreSkippedSilently) {
    wb::World w(wb::tempDir("oddregions"));
    // Index 33 is 1 + 1*32, the chunk at column 1 and row 1 of its region. In r.0.1.mcr that is
    // chunk (1, 33), hence the bounds expected below.
    const std::vector<uint8_t> oneChunk = wb::regionBytes({{33, wb::regionRecord(wb::zlibBytes({1}), 2)}});
    // The wrongly named files hold a valid region, so only their names can be the reason for
    // skipping them.
    for (const char* name : {"r.5", "r.", "r.-7", "x.0.0.mcr", "R.0.0.mcr"})
        ASSERT_TRUE(wb::writeFile(w.dir() + "/region/" + name, oneChunk));
    wb::makeDirs(w.dir() + "/region/r.9.9.mcr");
    ASSERT_TRUE(wb::writeFile(w.dir() + "/region/r.0.1.mcr", oneChunk));
    bool ok = false;
    EXPECT_EQ(scan(w.dir(), ok), (std::vector<std::string>{"Scanning world...", bounds(1, 33, 2, 34)}));
    EXPECT_TRUE(ok);
}

TEST_F(RegionScanTest, McrAndDataFilesOfOneRegionAreBothTaken) {
    wb::World w(wb::tempDir("mcrdata"));
    w.addRegionChunk(markedChunk(0, 0, 3));
    w.flushRegions();
    ASSERT_TRUE(wb::writeFile(
        w.dir() + "/region/r.0.0.data",
        wb::regionBytes({{0, wb::regionRecord(wb::zlibBytes(wb::chunkNbt(markedChunk(0, 0, 6))), 2)},
                         {1, wb::regionRecord(wb::zlibBytes(wb::chunkNbt(markedChunk(1, 0, 4))), 2)}})));
    bool ok = false;
    EXPECT_EQ(scan(w.dir(), ok), (std::vector<std::string>{"Scanning world...", bounds(0, 0, 2, 1)}));
    // Duplicate positions do not change the crop.
    int l, r, t, b;
    calcBitmapOverdraw(g_Settings.orientation, passArea(), scanOptions(), l, r, t, b);
    EXPECT_EQ(std::vector<int>({l, r, t, b}), std::vector<int>({0, 0, 0, 0}));
    widenForPass(North);
    tu::capture([] { EXPECT_TRUE(tu::loadEntireTerrain()); });
    EXPECT_EQ(tu::blockAt(16, 30, 0), 4);
    const uint8_t first = tu::blockAt(0, 30, 0);
    EXPECT_TRUE(first == 3 || first == 6) << int(first);
}

TEST_F(RegionScanTest, UnreadableRegionsAreReportedAndFailToLoad) {
    wb::World w(wb::tempDir("unreadable"));
    w.addRegionChunk(markedChunk(5, 5, 3));
    w.flushRegions();
    const std::string shortFile = w.dir() + "/region/r.1.0.mcr";
    const std::string fifo = w.dir() + "/region/r.2.0.mcr";
    const std::string zeros = w.dir() + "/region/r.3.0.mcr";
    ASSERT_TRUE(wb::writeFile(shortFile, std::vector<uint8_t>(4095, 1)));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_TRUE(wb::writeFile(zeros, std::vector<uint8_t>(8192, 0)));
    bool ok = false;
    const std::vector<std::string> lines = scan(w.dir(), ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "Scanning world...");
    EXPECT_EQ(lines.back(), bounds(5, 5, 6, 6));
    EXPECT_EQ(tu::sorted({lines[1], lines[2]}),
              tu::sorted({"Could not read header from " + shortFile, "Cannot scan region " + fifo}));

    // The cut records keep an empty path, which the loader passes over: the
    // scan has named those files.
    widenForPass(North);
    const std::vector<std::string> load = messages(tu::capture([] { EXPECT_TRUE(tu::loadEntireTerrain()); }));
    EXPECT_EQ(load, (std::vector<std::string>{"Loading all chunks.."}));
    EXPECT_EQ(tu::blockAt(80, 30, 80), 3);
}

TEST_F(RegionScanTest, EmptyRegionsGiveAnEmptyAreaAndNothingToLoad) {
    wb::World w(wb::tempDir("zeros"));
    ASSERT_TRUE(wb::writeFile(w.dir() + "/region/r.0.0.mcr", std::vector<uint8_t>(8192, 0)));
    bool ok = false;
    EXPECT_EQ(scan(w.dir(), ok), (std::vector<std::string>{"Scanning world..."}));
    EXPECT_TRUE(ok);
    EXPECT_LE(g_Pass.toChunkX, g_Pass.fromChunkX);

    wb::World none(wb::tempDir("noregion"));
    EXPECT_EQ(scan(none.dir(), ok), (std::vector<std::string>{"Scanning world..."}));
    EXPECT_TRUE(ok);
    EXPECT_LE(g_Pass.toChunkX, g_Pass.fromChunkX);
    g_Pass.mapsizeX = g_Pass.mapsizeZ = 16;
    EXPECT_FALSE(tu::loadEntireTerrain());
}

// ------------------------------------------------ block-state extents

// A block-state world of rows of chunks, z from z0 down the rows, x from x0
// along them: 'F' a finished chunk, 'U' an unfinished one (left out without
// withUnfinished), 'D' a record that does not inflate, '.' none.
std::string stateWorld(int x0, int z0, const std::vector<std::string>& rows, bool withUnfinished) {
    wb::World w(wb::tempDir("statescan"));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const int x = x0 + int(c), z = z0 + int(r);
            const char kind = rows[r][c];
            if (kind == 'D') w.addAnvilRecord(x, z, wb::regionRecord(std::vector<uint8_t>(300, 0x5A), 2));
            if (kind != 'F' && (kind != 'U' || !withUnfinished)) continue;
            wb::PaletteChunk chunk(x, z, wb::PaletteLayout::kRoot);
            chunk.set(0, 10, 0, "minecraft:stone");
            chunk.status = kind == 'F' ? "minecraft:full" : "minecraft:noise";
            w.addPaletteChunk(chunk);
        }
    w.flushRegions();
    return w.dir();
}

// The positions of the chunks of the kinds given in rows as stateWorld lays
// them out, sorted.
std::vector<std::pair<int, int>> chunksOf(int x0, int z0, const std::vector<std::string>& rows,
                                          const std::string& kinds) {
    std::vector<std::pair<int, int>> out;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            if (kinds.find(rows[r][c]) != std::string::npos) out.emplace_back(x0 + int(c), z0 + int(r));
    std::sort(out.begin(), out.end());
    return out;
}

// The least x, -x, z, -z, x + z, -(x + z), x - z and z - x over chunks: the
// bounds and the diagonals a whole-world picture is cropped to.
std::vector<int> extremes(const std::vector<std::pair<int, int>>& chunks) {
    std::vector<int> least(8, 1 << 30);
    for (auto [x, z] : chunks) {
        const int values[8] = {x, -x, z, -z, x + z, -(x + z), x - z, z - x};
        for (int k = 0; k < 8; ++k) least[k] = std::min(least[k], values[k]);
    }
    return least;
}

// The chunks of the last scan's list, sorted.
std::vector<std::pair<int, int>> scannedPositions() {
    std::vector<std::pair<int, int>> out;
    for (const ChunkPos& p : scannedChunks()) out.emplace_back(p.x, p.z);
    std::sort(out.begin(), out.end());
    return out;
}

class StateScanTest : public RegionScanTest {
protected:
    void SetUp() override {
        RegionScanTest::SetUp();
        g_Pass.format = WorldFormat::kAnvil;
        g_Pass.blockStates = true;
    }
    // Scans the world; returns the scan's messages and the crop of every
    // orientation.
    std::pair<std::vector<std::string>, std::vector<std::vector<int>>> scanAndCrop(const std::string& dir) {
        bool ok = false;
        const std::vector<std::string> lines = scan(dir, ok);
        EXPECT_TRUE(ok);
        std::vector<std::vector<int>> crops;
        for (Orientation o : {North, East, South, West}) {
            int l = -1, r = -1, t = -1, b = -1;
            calcBitmapOverdraw(o, passArea(), scanOptions(), l, r, t, b);
            crops.push_back({l, r, t, b});
        }
        return {lines, crops};
    }
};

// Ragged rings of unfinished chunks: lines of the extent that hold only
// unfinished chunks, unfinished corners, a finished chunk that only the
// x + z diagonal has at its extreme, an unreadable record (which counts as
// finished) at the extreme of x and alone at that of x - z, an unfinished
// chunk inside. The extent and the crop in every orientation are those of
// the world without the unfinished chunks.
TEST_F(StateScanTest, UnfinishedChunksAtTheEdgesLeaveTheExtentOfTheFinished) {
    // Columns x = -4 .. 5, rows z = -3 .. 4 (across the regions -1 and 0 of x).
    const int x0 = -4, z0 = -3;
    const std::vector<std::string> rows = {
        "....U.....",  //
        "....UU...D",  //
        "..UFFFFUFU",  //
        "U.FFFFFF..",  //
        ".UFFUFFF..",  //
        "..FFFFFF..",  //
        "..U....FU.",  //
        "..F....U..",
    };
    const std::vector<std::pair<int, int>> kept = chunksOf(x0, z0, rows, "FD");
    const std::vector<int> e = extremes(kept);
    const auto [lines, crops] = scanAndCrop(stateWorld(x0, z0, rows, true));
    EXPECT_EQ(lines, (std::vector<std::string>{"Scanning world...", bounds(e[0], e[2], 1 - e[1], 1 - e[3])}));
    const std::vector<std::pair<int, int>> scanned = scannedPositions();
    EXPECT_EQ(extremes(scanned), e);
    for (auto [x, z] : kept)
        EXPECT_EQ(std::count(scanned.begin(), scanned.end(), std::pair{x, z}), 1) << x << " " << z;

    const auto [referenceLines, referenceCrops] = scanAndCrop(stateWorld(x0, z0, rows, false));
    EXPECT_EQ(referenceLines, lines);
    EXPECT_EQ(crops, referenceCrops);
}

// Only the records at the extent's edges are read: with the outer ring of
// a world finished, the unfinished chunks inside it, across four region
// files, are never read and stay in the chunk list.
TEST_F(StateScanTest, OnlyTheRecordsAtTheEdgesAreRead) {
    std::vector<std::string> rows(6, "FUUUUF");
    rows.front() = rows.back() = "FFFFFF";
    bool ok = false;
    EXPECT_EQ(scan(stateWorld(29, -3, rows, true), ok),
              (std::vector<std::string>{"Scanning world...", bounds(29, -3, 35, 3)}));
    EXPECT_EQ(scannedPositions(), chunksOf(29, -3, rows, "FU"));
}

// ------------------------------------------------------------- cropping

TEST_F(ScanTest, CropOfAWholeWorldPicture) {
    struct Case {
        std::vector<std::pair<int, int>> chunks;
        int orientation;
        int left, right, top, bottom;
    };
    const std::vector<Case> cases = {
        {{{0, 0}, {1, 1}}, North, 32, 32, 0, 0},         {{{0, 0}, {1, 1}}, East, 0, 0, 16, 16},
        {{{0, 0}, {1, 1}}, South, 32, 32, 0, 0},         {{{0, 0}, {1, 1}}, West, 0, 0, 16, 16},
        {{{0, 0}, {1, 1}, {2, 0}}, North, 32, 0, 0, 16}, {{{0, 0}, {1, 1}, {2, 0}}, East, 0, 32, 0, 16},
        {{{0, 0}, {1, 1}, {2, 0}}, South, 0, 32, 16, 0}, {{{0, 0}, {1, 1}, {2, 0}}, West, 32, 0, 16, 0},
    };
    for (int layout = 0; layout < 2; ++layout) {
        for (const Case& k : cases) {
            tu::resetGlobals();
            g_Pass.regionFormat = uint8_t(layout);
            wb::World w(wb::tempDir("crop"));
            for (auto [x, z] : k.chunks) w.addChunk(markedChunk(x, z, 1), layout == 1);
            w.flushRegions();
            bool ok = false;
            scan(w.dir(), ok);
            ASSERT_TRUE(ok);
            g_Settings.orientation = Orientation(k.orientation);
            int l = -1, r = -1, t = -1, b = -1;
            calcBitmapOverdraw(g_Settings.orientation, passArea(), scanOptions(), l, r, t, b);
            EXPECT_EQ(std::vector<int>({l, r, t, b}), std::vector<int>({k.left, k.right, k.top, k.bottom}))
                << "layout " << layout << " orientation " << k.orientation << " chunks " << k.chunks.size();
        }
    }
}

}  // namespace
