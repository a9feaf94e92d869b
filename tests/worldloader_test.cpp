// Area loading in the chunk-file layout (file names, path handling, counts)
// and the biome map read from biome cache files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/layer_options.h"
#include "app/settings.h"
#include "colors/biome_map.h"
#include "colors/biome_state.h"
#include "testutil.h"
#include "world/area_loader.h"
#include "world/region_file.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

using tu::columnOf;
using tu::setArea;

// Builds small worlds and biome caches in temporary directories, loads them and checks the
// resulting buffers, chunk counts and printed messages. A test writes its files, calls setArea to
// fix the chunk bounds and orientation in the shared pass state, then loads and looks up cells
// through columnOf. The order matters, because the loaders and nonZero work from the area that was
// set last. The upper bounds of an area are exclusive, and a chunk spans 16 by 16 blocks. The last
// tests switch to region files and compare passes with and without remembered record positions.
class LoaderTest : public tu::FreshGlobals<> {};

// ------------------------------------------------------ chunk-file layout

TEST_F(LoaderTest, ChunkFilesAreLookedUpByTheirBase36Names) {
    struct Case {
        int x, z;
        const char* relativePath;
    };
    // The two directories are the chunk coordinates modulo 64 in base 36, the file name holds the
    // signed coordinates. For x = -65 the directory is 63, written 1r, while the name says -1t,
    // since 65 = 36 + 29. The values sit on either side of the wrap at 64 and of the step from one
    // digit to two.
    const Case cases[] = {
        {-1, 70, "1r/6/c.-1.1y.dat"},
        {64, -64, "0/0/c.1s.-1s.dat"},
        {-65, -1, "1r/1r/c.-1t.-1.dat"},
        {0, 35, "0/z/c.0.z.dat"},
    };
    for (const Case& k : cases) {
        // The cases share one test, so each has to start without the terrain and area of the one
        // before.
        tu::resetGlobals();
        wb::World w(wb::tempDir("names"));
        wb::Chunk c(k.x, k.z);
        c.set(4, 9, 6, 1);
        ASSERT_TRUE(wb::writeFile(w.dir() + "/" + k.relativePath, wb::gzipBytes(wb::chunkNbt(c))));
        // One chunk of margin on every side gives a 3 by 3 area in which a single chunk exists, so
        // the absent neighbours must neither count as loaded nor produce a message.
        setArea(k.x - 1, k.z - 1, k.x + 2, k.z + 2, North);
        int loaded = 0;
        std::vector<std::string> lines;
        bool ok = false;
        lines = tu::loaderMessages(tu::capture([&] { ok = tu::loadTerrain(w.dir().c_str(), loaded); }));
        EXPECT_TRUE(ok);
        EXPECT_EQ(lines, std::vector<std::string>{}) << k.relativePath;
        EXPECT_EQ(loaded, 1) << k.relativePath;
        // A column holds 128 consecutive cells, so the block set at (4, 9, 6) inside the chunk is
        // found at the column of its world coordinates, times 128, plus height 9.
        EXPECT_EQ(tu::terrain().cells[columnOf(16 * k.x + 4, 16 * k.z + 6) * 128 + 9], 1) << k.relativePath;
    }
}

TEST_F(LoaderTest, OneRowAreaPrintsSizeHeaderAndProgress) {
    wb::World w(wb::tempDir("output"));
    w.writeChunkFile(wb::Chunk(3, 3));
    setArea(3, 3, 4, 4, East);
    int loaded = 0;
    const std::string out = tu::capture([&] { tu::loadTerrain((w.dir() + "/").c_str(), loaded); });
    // One chunk takes 16 * 16 * 128 = 32768 bytes, which is 0.03125 MiB and prints as 0.03.
    EXPECT_EQ(out, "Terrain takes up 0.03MiB\nLoading all chunks..\n[0.00%]\n[100.00%]\n");
    EXPECT_EQ(loaded, 1);  // a path with its own trailing '/'
}

TEST_F(LoaderTest, MissingAndDamagedChunkFilesAreSkipped) {
    wb::World w(wb::tempDir("skips"));
    wb::Chunk a(0, 0), b(2, 1);
    a.fill(3, 1);
    b.fill(3, 1);
    w.writeChunkFile(a);
    w.writeChunkFile(b);
    ASSERT_TRUE(wb::writeFile(w.chunkFilePath(1, 0), std::vector<uint8_t>(200, 0x42)));  // not gzip
    ASSERT_TRUE(wb::writeFile(w.chunkFilePath(1, 1), wb::gzipBytes({1, 2, 3})));         // not NBT
    wb::makeDirs(w.chunkFilePath(0, 1));                                                 // a directory
    // The area holds six chunks: two good ones, the three unusable paths above, and (2, 0), which
    // has no file at all.
    setArea(0, 0, 3, 2, South);
    int loaded = 0;
    bool ok = false;
    const std::vector<std::string> lines =
        tu::loaderMessages(tu::capture([&] { ok = tu::loadTerrain(w.dir().c_str(), loaded); }));
    // Unusable chunks do not fail the load: it still returns true, and the count of 2 alone shows
    // that some were left out.
    EXPECT_TRUE(ok);
    EXPECT_EQ(lines, std::vector<std::string>{});
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(tu::terrain().cells[columnOf(0, 0) * 128], 1);
    EXPECT_EQ(tu::terrain().cells[columnOf(32, 16) * 128 + 2], 1);
    // Block (16, 0) belongs to chunk (1, 0), whose file is not gzip, so its column stays empty.
    EXPECT_EQ(tu::terrain().cells[columnOf(16, 0) * 128], 0);
}

// A chunk file is read as zlib's gzip reader reads a file: members one
// after another, bytes that start no member ignored, a file that is not
// gzip taken as it is, a member cut short giving what its bytes hold. A
// file that gives no chunk is skipped without a message.
TEST_F(LoaderTest, ChunkFilesAreReadAsGzipReadsFiles) {
    using Bytes = std::vector<uint8_t>;
    auto joined = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto cut = [](Bytes b, size_t drop) {
        // The drop must not exceed the size, since the unsigned subtraction would wrap to a huge
        // length.
        b.resize(b.size() - drop);
        return b;
    };
    // gzip of stored blocks: the last byte of the last block comes right
    // before the 8-byte trailer.
    auto storedGzip = [](const Bytes& raw) {
        // Adding 16 to the window bits of 15 makes zlib write a gzip wrapper, and level 0 stores
        // the bytes uncompressed. Cutting a known number of bytes off the end then removes exactly
        // that many document bytes.
        Bytes out = wb::deflateBytes(raw, 15 + 16, 0);
        EXPECT_FALSE(out.empty()) << "zlib could not deflate";
        return out;
    };
    wb::Chunk c(0, 0);
    c.fill(3, 1);
    c.set(5, 40, 7, 20);
    const Bytes doc = wb::chunkNbt(c), gz = wb::gzipBytes(doc);
    const size_t half = doc.size() / 2;
    ASSERT_GT(gz.size(), 8u);  // a gzip member ends in its 8-byte trailer
    Bytes badCrc = gz;
    // The trailer is a 4-byte CRC followed by a 4-byte length, so the byte eight from the end is
    // the first of the CRC. Flipping one bit leaves the compressed data intact and makes only the
    // check fail.
    badCrc.at(badCrc.size() - 8) ^= 1;
    // What follows a whole member decides its fate: plain junk is ignored, but bytes opening with
    // the gzip magic 1F 8B count as another member, and its damage costs the chunk. Cutting 3
    // bytes only shortens the length field. Cutting 9 removes the trailer and the final document
    // byte, and the chunk still loads.
    const struct {
        const char* name;
        Bytes file;
        int loaded;
    } cases[] = {
        {"one member", gz, 1},
        {"not compressed", doc, 1},
        {"empty", {}, 0},
        {"the document split over two members",
         joined(wb::gzipBytes(Bytes(doc.begin(), doc.begin() + long(half))),
                wb::gzipBytes(Bytes(doc.begin() + long(half), doc.end()))),
         1},
        {"bytes after the member", joined(gz, {'j', 'u', 'n', 'k'}), 1},
        {"a damaged member after it", joined(gz, {0x1F, 0x8B, 0, 0}), 0},
        {"trailer cut short", cut(gz, 3), 1},
        {"cut before the document's last byte", cut(storedGzip(doc), 9), 1},
        {"wrong CRC", badCrc, 0},
    };
    for (const auto& k : cases) {
        tu::resetGlobals();
        wb::World w(wb::tempDir("gzread"));
        ASSERT_TRUE(wb::writeFile(w.chunkFilePath(0, 0), k.file));
        setArea(0, 0, 1, 1, North);
        // Starting at -1 makes the cases that expect 0 prove that the loader sets the count
        // itself.
        int loaded = -1;
        bool ok = false;
        const std::vector<std::string> lines =
            tu::loaderMessages(tu::capture([&] { ok = tu::loadTerrain(w.dir().c_str(), loaded); }));
        EXPECT_TRUE(ok) << k.name;
        EXPECT_EQ(lines, std::vector<std::string>{}) << k.name;
        EXPECT_EQ(loaded, k.loaded) << k.name;
        // Height 40 lies far above the filled bottom layers, so the 20 can only come from the
        // single block set there, and a rejected file leaves 0.
        EXPECT_EQ(tu::terrain().cells[columnOf(5, 7) * 128 + 40], k.loaded == 1 ? 20 : 0) << k.name;
    }
}

TEST_F(LoaderTest, EveryLoadStartsFromFreshBuffers) {
    wb::World w(wb::tempDir("reload"));
    wb::Chunk c(0, 0);
    c.set(1, 1, 1, 1);
    w.writeChunkFile(c);
    setArea(0, 0, 1, 1, North);
    int loaded = 0;
    tu::capture([&] { tu::loadTerrain(w.dir().c_str(), loaded); });
    ASSERT_EQ(tu::terrain().cells[columnOf(1, 1) * 128 + 1], 1);
    // These writes go to a column of the loaded chunk where its file has no block. The second load
    // can return them to 0 only by clearing or replacing the buffers, not by overwriting them with
    // chunk data.
    tu::terrain().cells[columnOf(2, 2) * 128 + 5] = 9;
    tu::terrain().heightMap[columnOf(2, 2)] = 77;
    tu::capture([&] { tu::loadTerrain(w.dir().c_str(), loaded); });
    EXPECT_EQ(tu::terrain().cells[columnOf(1, 1) * 128 + 1], 1);
    EXPECT_EQ(tu::terrain().cells[columnOf(2, 2) * 128 + 5], 0);
    EXPECT_EQ(tu::terrain().heightMap[columnOf(2, 2)], 0);
    EXPECT_EQ(loaded, 1);
}

// ---------------------------------------------------------------- biomes

std::vector<uint8_t> biomeFile(const std::vector<std::pair<int, uint16_t>>& values, size_t size = 524288) {
    // The default size is 512 * 512 columns of two bytes each. Every index passed in needs index *
    // 2 + 1 to be below the size, as nothing here checks it.
    std::vector<uint8_t> f(size, 0);
    for (auto [index, v] : values) {
        // Values are stored high byte first, at index z * 512 + x within the region. 0x0102
        // becomes the bytes 1, 2 and reads back as 258.
        f[size_t(index) * 2] = uint8_t(v >> 8);
        f[size_t(index) * 2 + 1] = uint8_t(v);
    }
    return f;
}

// Takes region coordinates, not chunk coordinates: a region is 32 chunks or 512 blocks wide.
std::string missing(const std::string& dir, int rx, int rz) {
    return "'" + dir + "/b." + std::to_string(rx) + "." + std::to_string(rz) +
           ".biome' doesn't exist. Please update biome cache.";
}

std::vector<std::string> loadBiomes(const std::string& dir) {
    return tu::loaderMessages(tu::capture([&] { loadBiomeMap(dir.c_str(), tu::passTerrain(), passArea()); }));
}

size_t nonZero() {
    size_t n = 0;
    // Counts within the current area only, because the map buffer can be larger than the area
    // needs. The cast comes first so that the product is computed as size_t.
    for (size_t i = 0; i < size_t(g_Pass.mapsizeX) * g_Pass.mapsizeZ; ++i) n += g_BiomeMap[i] != 0;
    return n;
}

TEST_F(LoaderTest, BiomeValueAtTheRegionCorner) {
    const std::string dir = wb::tempDir("biomecorner");
    ASSERT_TRUE(wb::writeFile(dir + "/b.0.0.biome", biomeFile({{0, 0x0102}})));
    setArea(-1, -1, 2, 2, North);
    // Blocks -16..31 on both axes touch four regions around the origin. The three without a file
    // are reported with x as the outer loop and z as the inner one.
    EXPECT_EQ(loadBiomes(dir), (std::vector<std::string>{"Loading biome data...", missing(dir, -1, -1),
                                                         missing(dir, -1, 0), missing(dir, 0, -1)}));
    EXPECT_EQ(g_BiomeMap[columnOf(0, 0)], 258);
    EXPECT_EQ(nonZero(), 1u);
}

TEST_F(LoaderTest, BiomeValuesLandOnTheOrientedColumns) {
    // The expectations are the same for every orientation, since columnOf turns world coordinates
    // into the column of the current one.
    for (int orientation : {North, East, South, West}) {
        tu::resetGlobals();
        const std::string dir = wb::tempDir("biomeplace");
        ASSERT_TRUE(wb::writeFile(dir + "/b.-1.0.biome",
                                  biomeFile({{5 * 512 + 7, 0x1234},      // column (-505, 5)
                                             {31 * 512 + 511, 0x0F0F},   // column (-1, 31)
                                             {32 * 512 + 3, 0x0001},     // (-509, 32): outside the area
                                             {4 * 512 + 1, 0x0002}})));  // (-511, 4): outside the area
        ASSERT_TRUE(wb::writeFile(dir + "/b.0.0.biome", biomeFile({{0, 0x0102}, {1, 0x0304}})));
        setArea(-31, -1, 1, 2, orientation);  // blocks -496..15 by -16..31
        loadBiomes(dir);
        EXPECT_EQ(g_BiomeMap[columnOf(-1, 31)], 0x0F0F) << orientation;
        // The three are (-1, 31), (0, 0) and (1, 0). Column (-505, 5) is still outside, as this
        // area starts at x = -496.
        EXPECT_EQ(nonZero(), 3u) << orientation;
        // One more chunk to the west brings in x = -505 and x = -511, raising the count from 3 to
        // 5. The value at z = 32 stays out, because the area ends at z = 31.
        setArea(-32, -1, 1, 2, orientation);  // blocks -512..15 by -16..31
        std::vector<std::string> lines = loadBiomes(dir);
        EXPECT_EQ(lines, (std::vector<std::string>{"Loading biome data...", missing(dir, -1, -1),
                                                   missing(dir, 0, -1)}))
            << orientation;
        EXPECT_EQ(g_BiomeMap[columnOf(-505, 5)], 0x1234) << orientation;
        EXPECT_EQ(g_BiomeMap[columnOf(-1, 31)], 0x0F0F) << orientation;
        EXPECT_EQ(g_BiomeMap[columnOf(-511, 4)], 0x0002) << orientation;
        EXPECT_EQ(g_BiomeMap[columnOf(0, 0)], 0x0102) << orientation;
        EXPECT_EQ(g_BiomeMap[columnOf(1, 0)], 0x0304) << orientation;
        EXPECT_EQ(nonZero(), 5u) << orientation;
    }
}

TEST_F(LoaderTest, AreaLooksUpEveryRegionItTouches) {
    const std::string dir = wb::tempDir("biomeregions");
    setArea(-2, -2, 2, 2, East);
    EXPECT_EQ(loadBiomes(dir),
              (std::vector<std::string>{"Loading biome data...", missing(dir, -1, -1), missing(dir, -1, 0),
                                        missing(dir, 0, -1), missing(dir, 0, 0)}));
    setArea(0, 5, 32, 6, North);  // the exclusive bound 32 lies in region column 1
    EXPECT_EQ(loadBiomes(dir),
              (std::vector<std::string>{"Loading biome data...", missing(dir, 0, 0), missing(dir, 1, 0)}));
    EXPECT_EQ(nonZero(), 0u);
}

TEST_F(LoaderTest, ShortOrUnusableBiomeFilesContributeNothing) {
    const std::string dir = wb::tempDir("biomebad");
    // The file is one byte short of full size. Its value at index 0 is present, yet the whole file
    // is refused and column (0, 0) stays 0.
    ASSERT_TRUE(wb::writeFile(dir + "/b.0.0.biome", biomeFile({{0, 0x0505}}, 524287)));
    ASSERT_TRUE(wb::writeFile(dir + "/b.1.0.biome", biomeFile({{0, 0x0606}}, 524289)));  // extra byte ignored
    wb::makeDirs(dir + "/b.2.0.biome");
    // Chunks 0..64 reach into region columns 0, 1 and 2, so one load meets the short file, the
    // long file and the directory, which is reported as missing.
    setArea(0, 0, 65, 1, West);
    EXPECT_EQ(loadBiomes(dir),
              (std::vector<std::string>{
                  "Loading biome data...",
                  "'" + dir + "/b.0.0.biome' seems to be truncated. Try rebuilding biome cache.",
                  missing(dir, 2, 0)}));
    EXPECT_EQ(g_BiomeMap[columnOf(0, 0)], 0);
    EXPECT_EQ(g_BiomeMap[columnOf(512, 0)], 0x0606);
    EXPECT_EQ(nonZero(), 1u);
}

TEST_F(LoaderTest, BiomeFileThatCannotBeOpenedIsReportedAsMissing) {
    const std::string dir = wb::tempDir("biomeclosed");
    ASSERT_TRUE(wb::writeFile(dir + "/b.0.0.biome", biomeFile({{0, 0x0707}})));
    setArea(0, 0, 1, 1, North);
    // No descriptor left: the file exists but opening it fails.
    const std::string out = tu::capture([&] {
        rlimit saved{};
        getrlimit(RLIMIT_NOFILE, &saved);
        // dup returns the lowest free descriptor number, so all numbers below it are in use. With
        // the soft limit set to that number after closing it, any new open fails while descriptors
        // already open keep working.
        const int next = dup(0);
        close(next);
        rlimit tight = saved;
        tight.rlim_cur = rlim_t(next);
        setrlimit(RLIMIT_NOFILE, &tight);
        loadBiomeMap(dir.c_str(), tu::passTerrain(), passArea());
        // Only the soft limit was lowered, so it can be raised again without privileges. This
        // happens before the capture ends, so that later code can open files.
        setrlimit(RLIMIT_NOFILE, &saved);
    });
    EXPECT_EQ(tu::loaderMessages(out),
              (std::vector<std::string>{"Loading biome data...", missing(dir, 0, 0)}));
    EXPECT_EQ(nonZero(), 0u);
}

TEST_F(LoaderTest, BiomeMapOnlyGrowsAndIsClearedForEveryArea) {
    const std::string dir = wb::tempDir("biomegrow");
    ASSERT_TRUE(wb::writeFile(dir + "/b.0.0.biome", biomeFile({{0, 9}, {3 * 512 + 40, 8}})));
    setArea(0, 0, 4, 4, North);
    loadBiomes(dir);
    EXPECT_EQ(g_BiomeMapSize, 64u * 64u);
    EXPECT_EQ(nonZero(), 2u);
    // This area needs only 16 * 16 = 256 entries, but the size stays at 4096. A count of 0
    // afterwards shows that the part in use was cleared of the values loaded before.
    setArea(1, 0, 2, 1, North);  // one chunk, no value of the file in it
    loadBiomes(dir);
    EXPECT_EQ(g_BiomeMapSize, 64u * 64u);
    EXPECT_EQ(nonZero(), 0u);
    setArea(2, 0, 4, 1, North);
    loadBiomes(dir);
    // Index 3 * 512 + 40 is column (40, 3), in chunk (2, 0), the first chunk of this area.
    EXPECT_EQ(g_BiomeMap[columnOf(40, 3)], 8);
    EXPECT_EQ(nonZero(), 1u);
}

}  // namespace

// ------------------------------------------------ region records in passes

namespace records {

// One region file: chunks (0..5, 0..3) of different heights, the slot of
// (6, 0) holding chunk (4, 5), a chunk without position at (7, 0) and a
// record that is not zlib data at (8, 0).
std::vector<std::pair<int, std::vector<uint8_t>>> regionRecords() {
    std::vector<std::pair<int, std::vector<uint8_t>>> records;
    for (int x = 0; x < 6; ++x)
        for (int z = 0; z < 4; ++z) {
            wb::Chunk c(x, z);
            c.fill(2 + x + 3 * z, uint8_t(1 + (x + z) % 4));
            // A record's slot in the region is x + 32 * z, so chunk (5, 3) goes to slot 101.
            records.push_back({x + 32 * z, wb::zlibRecord(c)});
        }
    wb::Chunk elsewhere(6, 0);
    elsewhere.fill(30, 45);
    // The slot still follows from (6, 0), but the stored position says (4, 5). Where the chunk
    // belongs can therefore be learned only by reading the record.
    elsewhere.storedX = 4;
    elsewhere.storedZ = 5;
    records.push_back({6, wb::zlibRecord(elsewhere)});
    wb::Chunk noPos(7, 0);
    noPos.withPos = false;
    records.push_back({7, wb::zlibRecord(noPos)});
    records.push_back({8, wb::regionRecord({1, 2, 3, 4, 5}, 2)});
    return records;
}

struct Load {
    std::vector<std::string> messages;
    std::vector<uint8_t> terrain;
    int loaded = 0;
    bool operator==(const Load& o) const {
        return messages == o.messages && terrain == o.terrain && loaded == o.loaded;
    }
};

Load load(const std::string& world, int fx, int fz, int tx, int tz) {
    g_Pass.regionFormat = true;
    setArea(fx, fz, tx, tz, North);
    Load r;
    r.messages = tu::loaderMessages(tu::capture([&] { tu::loadTerrain(world.c_str(), r.loaded); }));
    // The cells are copied because the next load reuses the shared terrain, and results of several
    // passes are compared later.
    r.terrain.assign(tu::terrain().cells,
                     tu::terrain().cells + size_t(g_Pass.mapsizeX) * g_Pass.mapsizeZ * g_Pass.levels);
    return r;
}

size_t count(const std::vector<std::string>& lines, const std::string& start) {
    size_t n = 0;
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    for (const std::string& l : lines) n += l.rfind(start, 0) == 0;
    return n;
}

}  // namespace records

TEST_F(LoaderTest, PassesLoadAndReportTheSameWhateverEarlierPassesLearned) {
    const std::string world = wb::tempDir("known-records") + "/world";
    wb::World w(world);
    ASSERT_TRUE(wb::writeFile(world + "/region/r.0.0.mcr", wb::regionBytes(records::regionRecords())));
    // Areas as passes meet them: one, another overlapping it (with the
    // displaced chunk and both damaged records), the first again.
    const int areas[3][4] = {{0, 0, 4, 3}, {3, 2, 9, 6}, {0, 0, 4, 3}};
    std::vector<records::Load> plain, remembered;
    for (const auto& a : areas) plain.push_back(records::load(world, a[0], a[1], a[2], a[3]));
    // From here the first pass learns where records belong, and the next two run with that
    // knowledge. Each must equal its plain counterpart in messages, cells and count.
    rememberRecordPlaces(true);
    for (const auto& a : areas) remembered.push_back(records::load(world, a[0], a[1], a[2], a[3]));
    rememberRecordPlaces(false);
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_TRUE(plain[i] == remembered[i]) << "area " << i;
    // Four by three chunks, all of them present in the file.
    EXPECT_EQ(plain[0].loaded, 12);
    EXPECT_EQ(plain[1].loaded, 7);  // (3..5, 2..3) and the displaced chunk (4, 5)
    for (const records::Load& l : plain) {
        // Slots (7, 0) and (8, 0) lie outside all three areas, yet every pass reports them:
        // neither record yields a position that could be remembered.
        EXPECT_EQ(records::count(l.messages, "No pos"), 1u);
        EXPECT_EQ(records::count(l.messages, "Error decompressing chunk from "), 1u);
    }
}

TEST_F(LoaderTest, RecordOfAChunkKnownToLieOutsideTheAreaIsNotReadAgain) {
    const std::string world = wb::tempDir("known-records") + "/world";
    wb::World w(world);
    // The variable shares its name with the namespace, but a name before :: is never looked up as
    // a variable, so records::load below still works.
    auto records = records::regionRecords();
    const std::string file = world + "/region/r.0.0.mcr";
    ASSERT_TRUE(wb::writeFile(file, wb::regionBytes(records)));
    rememberRecordPlaces(true);
    // This pass reads every record and learns their positions, including that of chunk (0, 0),
    // before the file is changed.
    const records::Load first = records::load(world, 0, 0, 4, 3);
    // Spoil the record of chunk (0, 0), which lies outside the next area,
    // keeping its length so that every record keeps its sector.
    ASSERT_EQ(records[0].first, 0);
    // The first five bytes, a 4-byte length and the compression type, stay as they are, so the
    // record still looks well formed and fails only when its data is decompressed.
    std::fill(records[0].second.begin() + 5, records[0].second.end(), uint8_t(0xFF));
    ASSERT_TRUE(wb::writeFile(file, wb::regionBytes(records)));
    const records::Load other = records::load(world, 3, 2, 9, 6);
    const records::Load again = records::load(world, 0, 0, 4, 3);
    rememberRecordPlaces(false);
    const std::string error = "Error decompressing chunk from ";
    EXPECT_EQ(records::count(first.messages, error), 1u);
    EXPECT_EQ(records::count(other.messages, error), 1u) << "only (8, 0) is read and reported";
    EXPECT_EQ(other.loaded, 7);
    EXPECT_EQ(records::count(again.messages, error), 2u) << "(0, 0) lies in this area";
    // One less than the 12 of the first pass, since chunk (0, 0) can no longer be decompressed.
    EXPECT_EQ(again.loaded, 11);
    // Without the memory every pass reads the spoilt record.
    EXPECT_EQ(records::count(records::load(world, 3, 2, 9, 6).messages, error), 2u);
}
