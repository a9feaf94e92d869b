// The region file reader through the area loader: damaged files and
// records, compression kinds, record order, the .data fallback and which
// region files an area reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "colors/biome_state.h"
#include "testutil.h"
#include "world/area_loader.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

using tu::setArea;

// Loads whatever area the caller chose with setArea beforehand and returns the text captured
// meanwhile; loaded receives the chunk count. Success is expected in each use, because a damaged
// record or region file costs only its own chunks and does not fail the load.
std::string load(const std::string& dir, int& loaded) {
    bool ok = false;
    std::string out = tu::capture([&] { ok = tu::loadTerrain(dir.c_str(), loaded); });
    EXPECT_TRUE(ok);
    return out;
}

// A chunk of stone levels 0..9 with a marker block of id 2 + x at level 20.
wb::Chunk stoneChunk(int x, int z) {
    wb::Chunk c(x, z);
    c.fill(10, 1);
    // The marker tells which chunk ended up at a place. Its id is cut to a byte, so negative x
    // wraps: chunk -1 gets id 1 and chunk -33 gets 225. Checks on such chunks must apply the same
    // cast. Level 20 lies clear of the stone, which ends at level 9.
    c.set(1, 20, 1, uint8_t(2 + x));
    return c;
}

// Selects region files for each test. Tests that loop over cases call tu::resetGlobals between
// them and must set regionFormat again afterwards, since SetUp runs once per test and not once per
// case.
class RegionTest : public tu::FreshGlobals<> {
protected:
    void SetUp() override {
        FreshGlobals::SetUp();
        g_Pass.regionFormat = 1;
    }
};

// One damaged record between two good ones: the damaged one prints its
// line (or nothing) and the others load.
TEST_F(RegionTest, EachDamagedRecordIsReportedAndSkipped) {
    struct Case {
        const char* name;
        // Builds the whole file from the good records of chunks 0 and 2.
        std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, const std::vector<uint8_t>&)> file;
        const char* message;  // %s: the region path; null: silent
        // Chunks kept out of the three in the area: 3 when the record of chunk 1 loads after all,
        // 2 when only its good neighbours do.
        int loaded;
    };
    using Bytes = std::vector<uint8_t>;
    // The bad record belongs to entry 1 but is listed last, so it lies behind both good records in
    // the file. The case with a stated length of 20000 needs this: with another record behind it,
    // the missing bytes could be found there. The inner lambda copies bad because it outlives the
    // parameter.
    auto between = [](Bytes bad) {
        return [bad](const Bytes& a, const Bytes& c) { return wb::regionBytes({{0, a}, {2, c}, {1, bad}}); };
    };
    // Here total counts the stream and its filler without the type byte, which the stored length
    // includes. So padded(102400) makes a record of length 102401, the longest one accepted, and
    // padded(102401) makes the first one refused.
    auto padded = [](size_t total) {
        Bytes z = wb::zlibBytes(wb::chunkNbt(stoneChunk(1, 0)));
        z.resize(total, 0xAB);  // trailing bytes after the end of the stream
        return wb::regionRecord(z, 2);
    };
    const Bytes chunk1 = wb::chunkNbt(stoneChunk(1, 0));
    Bytes truncated = wb::zlibBytes(chunk1);
    // Half a stream still starts with a valid header, so the failure comes from the missing end
    // and not from an unknown format.
    truncated.resize(truncated.size() / 2);
    wb::Chunk shortBlocks = stoneChunk(1, 0);
    // One byte short of a full column of blocks, 16 * 16 * 128 = 32768.
    shortBlocks.blocks.resize(32767);
    const Bytes gzip1 = wb::gzipBytes(chunk1);
    // Takes its bytes by value, so gzip1 and zlib1 stay intact for the cases that follow. The flip
    // must not be 0, or nothing would be damaged.
    auto changed = [](Bytes b, size_t at, uint8_t flip) {
        b[at] ^= flip;
        return b;
    };
    // gzip bytes whose header carries a CRC of itself, right or wrong.
    auto headerCrc = [](Bytes g, bool right) {
        // Byte 3 of a gzip header holds the flags, and bit 2 announces a header check. It has to
        // be set before the CRC is taken, because the check covers the flag byte too.
        g[3] |= 2;
        // The header check is the low 16 bits of the CRC-32 over the ten fixed header bytes.
        // Flipping bit 0 for the wrong variant changes a bit that is really stored; a flip above
        // bit 15 would be lost.
        const uint32_t crc = uint32_t(crc32(0, g.data(), 10)) ^ (right ? 0u : 1u);
        // The two check bytes go straight after the fixed header, low byte first. This position is
        // right only for a header without a name, comment or extra field, which would have to come
        // before the check.
        g.insert(g.begin() + 10, {uint8_t(crc), uint8_t(crc >> 8)});
        return g;
    };
    auto gzipRecord = [](const Bytes& g) { return wb::regionRecord(g, 1); };
    auto joined = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Bytes zlib1 = wb::zlibBytes(chunk1);

    // A null message does not mean that the chunk loads. Length 0, an empty stream and a document
    // that is not NBT are all skipped silently, with loaded at 2. Limits are tested in pairs, one
    // value on each side: record lengths 102401 and 102402, inflated sizes 1024000 and 1024001.
    const std::vector<Case> cases = {
        {"offset past the end",
         [](const Bytes& a, const Bytes& c) {
             Bytes f = wb::regionBytes({{0, a}, {2, c}});
             // Sector 200 starts at byte 200 * 4096 = 819200, far behind the end of this small
             // file.
             wb::setSector(f, 1, 200);
             return f;
         },
         "Error seeking to chunk in region file %s", 2},
        {"largest offset",
         [](const Bytes& a, const Bytes& c) {
             Bytes f = wb::regionBytes({{0, a}, {2, c}});
             // The largest value three bytes can hold puts the record at about 64 GiB, an offset
             // that does not fit in 32 bits.
             wb::setSector(f, 1, 0xFFFFFF);
             return f;
         },
         "Error seeking to chunk in region file %s", 2},
        {"offset at the end",
         [](const Bytes& a, const Bytes& c) {
             Bytes f = wb::regionBytes({{0, a}, {2, c}});
             // The sector starts exactly where the file ends. The position itself is accepted and
             // the read finds nothing, hence a different message from the one for an offset past
             // the end.
             wb::setSector(f, 1, uint32_t(f.size() / 4096));
             return f;
         },
         "Error reading chunk size from region file %s", 2},
        {"record head cut by the end of file",
         [](const Bytes& a, const Bytes& c) {
             Bytes f = wb::regionBytes({{0, a}, {2, c}});
             wb::setSector(f, 1, uint32_t(f.size() / 4096));
             // Three bytes are too few even for the four-byte length that opens a record.
             f.insert(f.end(), {0, 0, 1});
             return f;
         },
         "Error reading chunk size from region file %s", 2},
        {"length 0", between(wb::rawRecord(0, 2, {})), nullptr, 2},
        {"negative length", between(wb::rawRecord(0x80000000u, 2, {1, 2, 3})), "Chunk too big in %s", 2},
        {"length -1", between(wb::rawRecord(0xFFFFFFFFu, 2, {1, 2, 3})), "Chunk too big in %s", 2},
        {"length 102402", between(padded(102401)), "Chunk too big in %s", 2},
        {"length 102401", between(padded(102400)), nullptr, 3},
        {"length past the end of file", between(wb::rawRecord(20000, 2, Bytes(100, 1))),
         "Not enough input for chunk in %s", 2},
        {"version 3", between(wb::regionRecord(wb::zlibBytes(chunk1), 3)), "Unsupported McRegion version: 3",
         2},
        {"version 0", between(wb::regionRecord(wb::zlibBytes(chunk1), 0)), "Unsupported McRegion version: 0",
         2},
        {"neither zlib nor gzip", between(wb::regionRecord(Bytes(300, 0x5A), 2)),
         "Error decompressing chunk from %s", 2},
        {"truncated stream", between(wb::regionRecord(truncated, 2)), "Error decompressing chunk from %s", 2},
        {"no data at all", between(wb::rawRecord(1, 2, {})), "Error decompressing chunk from %s", 2},
        {"inflates beyond the output buffer",
         between(wb::regionRecord(wb::zlibBytes(wb::paddedChunkDocument(1, 0, 1024001)), 2)),
         "Error decompressing chunk from %s", 2},
        {"inflates to exactly the output buffer",
         between(wb::regionRecord(wb::zlibBytes(wb::paddedChunkDocument(1, 0, 1024000)), 2)), nullptr, 3},
        {"inflates to nothing", between(wb::regionRecord(wb::zlibBytes({}), 2)), nullptr, 2},
        {"not an NBT document", between(wb::regionRecord(wb::zlibBytes(Bytes(500, 0x33)), 2)), nullptr, 2},
        {"short blocks", between(wb::zlibRecord(shortBlocks)), "No blocks", 2},
        {"gzip record", between(wb::regionRecord(wb::gzipBytes(chunk1), 1)), nullptr, 3},
        {"gzip bytes under version 2", between(wb::regionRecord(wb::gzipBytes(chunk1), 2)), nullptr, 3},
        {"zlib bytes under version 1", between(wb::regionRecord(wb::zlibBytes(chunk1), 1)), nullptr, 3},
        {"gzip cut short", between(gzipRecord(Bytes(gzip1.begin(), gzip1.end() - 1))),
         "Error decompressing chunk from %s", 2},
        {"gzip with a wrong CRC", between(gzipRecord(changed(gzip1, gzip1.size() - 8, 1))),
         "Error decompressing chunk from %s", 2},
        {"zlib with a wrong check value", between(wb::regionRecord(changed(zlib1, zlib1.size() - 1, 1), 2)),
         "Error decompressing chunk from %s", 2},
        {"gzip inflates beyond the output buffer",
         between(gzipRecord(wb::gzipBytes(wb::paddedChunkDocument(1, 0, 1024001)))), "Error decompressing chunk from %s",
         2},
        {"gzip inflates to exactly the output buffer",
         between(gzipRecord(wb::gzipBytes(wb::paddedChunkDocument(1, 0, 1024000)))), nullptr, 3},
        {"gzip inflates to nothing", between(gzipRecord(wb::gzipBytes({}))), nullptr, 2},
        {"gzip with bytes after the member", between(gzipRecord(joined(gzip1, Bytes(50, 0x1F)))), nullptr, 3},
        {"gzip member after the first", between(gzipRecord(joined(gzip1, wb::gzipBytes(Bytes(10, 0x33))))), nullptr, 3},
        {"gzip header check right", between(gzipRecord(headerCrc(gzip1, true))), nullptr, 3},
        {"gzip header check wrong", between(gzipRecord(headerCrc(gzip1, false))),
         "Error decompressing chunk from %s", 2},
        {"shared sector",
         [](const Bytes& a, const Bytes& c) {
             Bytes f = wb::regionBytes({{0, a}, {2, c}});
             // Entry 1 now leads to the record of chunk 0. That chunk must not be counted twice,
             // and the place of chunk 1 must stay empty, without any message.
             wb::setSector(f, 1, 2);  // the sector of chunk 0 again
             return f;
         },
         nullptr, 2},
    };
    for (const Case& k : cases) {
        tu::resetGlobals();
        g_Pass.regionFormat = 1;
        wb::World w(wb::tempDir("records"));
        const std::string path = w.regionPath(0, 0);
        ASSERT_TRUE(
            wb::writeFile(path, k.file(wb::zlibRecord(stoneChunk(0, 0)), wb::zlibRecord(stoneChunk(2, 0)))));
        setArea(0, 0, 3, 1);
        int loaded = -1;
        const std::vector<std::string> lines = tu::loaderMessages(load(w.dir(), loaded));
        std::vector<std::string> expected;
        if (k.message) {
            char text[2048];
            // The message serves as the format. Those without %s, such as "No blocks", leave the
            // path argument unused, which printf permits.
            snprintf(text, sizeof text, k.message, path.c_str());
            expected.push_back(text);
        }
        EXPECT_EQ(lines, expected) << k.name;
        EXPECT_EQ(loaded, k.loaded) << k.name;
        EXPECT_EQ(tu::blockAt(1, 20, 1), 2) << k.name;
        // Block 33 is 16 * 2 + 1, the marker column of chunk 2, whose id is 2 + 2 = 4. Both
        // neighbours are checked so that a bad record cannot stop or shift the reading of the
        // others.
        EXPECT_EQ(tu::blockAt(33, 20, 1), 4) << k.name;
        EXPECT_EQ(tu::blockAt(17, 5, 1), k.loaded == 3 ? 1 : 0) << k.name;
    }
}

// The list order of the entries, 900, 3, 0, 500, differs from their numeric order, so the sequence
// of the messages shows which order the loader follows.
TEST_F(RegionTest, RecordsAreReadInFileOrderWhateverTheirTableIndex) {
    using Bytes = std::vector<uint8_t>;
    const Bytes chunk = wb::chunkNbt(stoneChunk(0, 0));
    wb::World w(wb::tempDir("order"));
    const std::string path = w.regionPath(0, 0);
    // Sectors are given in list order: 2, 3, 4, 5.
    ASSERT_TRUE(wb::writeFile(path, wb::regionBytes({
                                        {900, wb::regionRecord(wb::zlibBytes(chunk), 7)},
                                        {3, wb::rawRecord(200000, 2, {})},
                                        {0, wb::zlibRecord(stoneChunk(0, 0))},
                                        {500, wb::regionRecord(Bytes(64, 1), 2)},
                                    })));
    // Only chunk 0 is wanted, yet the bad records of entries 900, 3 and 500 outside the area are
    // still expected to be reported.
    setArea(0, 0, 1, 1);
    int loaded = 0;
    const std::vector<std::string> lines = tu::loaderMessages(load(w.dir(), loaded));
    // In table order, entry 3 would put "Chunk too big" first and entry 900 would put the version
    // message last.
    const std::vector<std::string> expected = {
        "Unsupported McRegion version: 7",
        "Chunk too big in " + path,
        "Error decompressing chunk from " + path,
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(loaded, 1);
}

// A table entry holds its record's sector in three bytes, high byte first:
// records whose sectors need the second and the third byte are found (the
// file is sparse, so the far record costs no disk space).
TEST_F(RegionTest, TableSectorsUseAllThreeBytes) {
    wb::World w(wb::tempDir("sectors"));
    const std::string path = w.regionPath(0, 0);
    std::vector<uint8_t> file = wb::regionBytes({{0, wb::zlibRecord(stoneChunk(0, 0))}});
    // These are sectors 258 and 66051, at bytes 1056768 and 270544896. The bytes within each
    // number differ, so reading them in the wrong order would lead somewhere else.
    const uint32_t sectors[] = {0x000102, 0x010203};  // of chunks 1 and 2
    wb::setSector(file, 1, sectors[0]);
    wb::setSector(file, 2, sectors[1]);
    // The file must exist before the open below, which does not create it. The later writes land
    // beyond its end and extend it.
    ASSERT_TRUE(wb::writeFile(path, file));
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (int k = 0; k < 2; ++k) {
        const std::vector<uint8_t> record = wb::zlibRecord(stoneChunk(1 + k, 0));
        ASSERT_EQ(pwrite(fd, record.data(), record.size(), off_t(sectors[k]) * 4096), ssize_t(record.size()));
    }
    close(fd);
    setArea(0, 0, 3, 1);
    int loaded = 0;
    EXPECT_EQ(tu::loaderMessages(load(w.dir(), loaded)), std::vector<std::string>{});
    EXPECT_EQ(loaded, 3);
    EXPECT_EQ(tu::blockAt(17, 20, 1), 3);
    EXPECT_EQ(tu::blockAt(33, 20, 1), 4);
}

TEST_F(RegionTest, UnusableRegionFilesFallBackToTheDataName) {
    struct Case {
        const char* name;
        std::function<void(const std::string& mcr)> make;  // what stands at r.0.0.mcr
        bool reported;                                     // "Header too short"
    };
    // Only a file shorter than the 4096-byte sector table is reported. A longer one with an
    // all-zero table is silent, but it offers no chunks and so leads to the .data file as well.
    const std::vector<Case> cases = {
        {"missing", [](const std::string&) {}, false},
        {"4095 bytes", [](const std::string& p) { wb::writeFile(p, std::vector<uint8_t>(4095, 0)); }, true},
        {"empty", [](const std::string& p) { wb::writeFile(p, {}); }, true},
        {"header only, all zero",
         [](const std::string& p) { wb::writeFile(p, std::vector<uint8_t>(4096, 0)); }, false},
        {"all-zero tables", [](const std::string& p) { wb::writeFile(p, std::vector<uint8_t>(8192, 0)); },
         false},
        {"a directory", [](const std::string& p) { wb::makeDirs(p); }, false},
    };
    for (const Case& k : cases) {
        tu::resetGlobals();
        g_Pass.regionFormat = 1;
        wb::World w(wb::tempDir("fallback"));
        const std::string mcr = w.regionPath(0, 0);
        const std::string data = w.dir() + "/region/r.0.0.data";
        // The directory has to stand before make runs, as the cases ignore whether their own write
        // succeeded.
        wb::makeDirs(w.dir() + "/region");
        k.make(mcr);
        ASSERT_TRUE(wb::writeFile(data, wb::regionBytes({{5, wb::zlibRecord(stoneChunk(5, 0))}})));
        setArea(0, 0, 6, 1);
        int loaded = 0;
        const std::vector<std::string> lines = tu::loaderMessages(load(w.dir(), loaded));
        const std::vector<std::string> expected =
            k.reported ? std::vector<std::string>{"Header too short in " + mcr} : std::vector<std::string>{};
        EXPECT_EQ(lines, expected) << k.name;
        EXPECT_EQ(loaded, 1) << k.name;
        // Block 81 is 16 * 5 + 1, the marker column of chunk 5 with id 2 + 5 = 7. That chunk
        // exists only in the .data file.
        EXPECT_EQ(tu::blockAt(81, 20, 1), 7) << k.name;
    }
}

TEST_F(RegionTest, DataNameIsNotReadWhenTheRegionFileHoldsChunks) {
    wb::World w(wb::tempDir("nodata"));
    w.addRegionChunk(stoneChunk(0, 0));
    w.flushRegions();
    // Ten bytes are too short for a table, so an attempt to use this file should show up as a
    // message.
    ASSERT_TRUE(wb::writeFile(w.dir() + "/region/r.0.0.data", std::vector<uint8_t>(10, 0)));
    setArea(0, 0, 1, 1);
    int loaded = 0;
    EXPECT_EQ(tu::loaderMessages(load(w.dir(), loaded)), std::vector<std::string>{});
    EXPECT_EQ(loaded, 1);
}

TEST_F(RegionTest, AreaReadsEveryRegionUpToTheOneHoldingItsUpperBound) {
    struct Case {
        int fromX, toX;
        bool readsRegion1;
        int loaded;
    };
    // The upper bound is exclusive for chunks but still selects its region: 31 lies in region 0,
    // 32 in region 1. From -33 to 31 the chunks -33, -1, 0 and 30 are kept; a bound of 32 adds
    // chunk 31, which makes 5.
    const Case cases[] = {
        {-33, 31, false, 4},  // regions -2, -1 and 0
        {-33, 32, true, 5},   // region 1 too; its chunk 32 is not kept
        {-1, 1, false, 2},
    };
    for (const Case& k : cases) {
        tu::resetGlobals();
        g_Pass.regionFormat = 1;
        wb::World w(wb::tempDir("ranges"));
        // The chunks lie at z = -1, in the regions of row -1. Row 0 is therefore free for the
        // short file, and it is reached because the area's upper z bound is 1.
        for (int x : {-64, -33, -1, 0, 30, 31, 32}) w.addRegionChunk(stoneChunk(x, -1));
        w.flushRegions();
        // A short file beside region 1 tells whether region 1 was read.
        ASSERT_TRUE(wb::writeFile(w.dir() + "/region/r.1.0.mcr", std::vector<uint8_t>(100, 0)));
        setArea(k.fromX, -1, k.toX, 1);
        int loaded = 0;
        const std::vector<std::string> lines = tu::loaderMessages(load(w.dir(), loaded));
        const std::vector<std::string> expected =
            k.readsRegion1 ? std::vector<std::string>{"Header too short in " + w.regionPath(1, 0)}
                           : std::vector<std::string>{};
        EXPECT_EQ(lines, expected) << k.fromX << ".." << k.toX;
        EXPECT_EQ(loaded, k.loaded) << k.fromX << ".." << k.toX;
        // Block z -15 is 16 * -1 + 1, the marker row of chunk row -1. The first chunk of the area
        // is checked, which for -33 is the last one of region -2.
        EXPECT_EQ(tu::blockAt(16 * k.fromX + 1, 20, -15), uint8_t(2 + k.fromX)) << k.fromX << ".." << k.toX;
    }
}

TEST_F(RegionTest, ChunksBeyondTheExclusiveBoundAreNotKept) {
    wb::World w(wb::tempDir("beyond"));
    for (int x : {30, 31, 32, 33}) w.addRegionChunk(stoneChunk(x, 0));
    w.flushRegions();
    // Chunks 32 and 33 lie in region 1, which is read because it holds the bound, but they must be
    // dropped without a message.
    setArea(30, 0, 32, 1);
    int loaded = 0;
    EXPECT_EQ(tu::loaderMessages(load(w.dir(), loaded)), std::vector<std::string>{});
    EXPECT_EQ(loaded, 2);
}

TEST_F(RegionTest, MissingWorldPathFails) {
    // Starting from 7 shows that a failed load sets the count to 0 itself; the value is put back
    // before the second call for the same reason.
    int loaded = 7;
    EXPECT_FALSE(tu::loadTerrain(nullptr, loaded));
    EXPECT_EQ(loaded, 0);
    loaded = 7;
    EXPECT_FALSE(tu::loadTerrain("", loaded));
    EXPECT_EQ(loaded, 0);
}

}  // namespace
