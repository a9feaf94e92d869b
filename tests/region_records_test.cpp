// Anvil records of the newer kinds through the area loader: LZ4 streams,
// chunks kept in their own .mcc file beside the region file, and types the
// loader does not read; a chunk that cannot be had is missing, counted and
// named by its line. Then a whole render of such records against the same
// world in zlib records. Last, the scan's verdict on every kind of record
// of a block-state chunk: finished or not, told from the record's start
// where the chunk's Status lies there, else from the whole record.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "app/settings.h"
#include "colors/block_slots.h"
#include "record_writer.h"
#include "testutil.h"
#include "world/area_loader.h"
#include "world/region_file.h"
#include "world/unfinished_chunks.h"
#include "worldbuilder.h"

namespace {

using rw::Bytes;
using Lines = std::vector<std::string>;

// The chunk lies away from the origin, at entry (3, 5) of r.-1.2.mca, so
// that its external file is named by its own coordinates.
constexpr int kX = -29, kZ = 69;

// Stone up to level 9 and a gold block at level 20.
wb::AnvilChunk stoneChunk(int x, int z) {
    wb::AnvilChunk c(x, z);
    c.fill(10, 1);
    c.set(1, 20, 1, 41);
    return c;
}

class RegionRecordsTest : public tu::FreshGlobals<> {
protected:
    void SetUp() override {
        FreshGlobals::SetUp();
        resetBlockSlots();
        forgetUnreadChunks();
        g_Pass.regionFormat = 1;
        g_Pass.format = WorldFormat::kAnvil;
        g_Pass.world = LevelRange{0, 256};
        g_Pass.minLevel = 0;
        g_Pass.levels = 256;
        g_Pass.storedGuess = 256;  // every level stored, as tu::blockAt reads the terrain
        tu::setArea(kX - 1, kZ - 1, kX + 2, kZ + 2);
    }
};

TEST_F(RegionRecordsTest, EachKindOfRecordLoadsOrIsMissingWithItsLine) {
    const Bytes doc = wb::anvilNbt(stoneChunk(kX, kZ));
    wb::AnvilChunk padded = stoneChunk(kX, kZ);
    padded.extraLevelTags = [](wb::NbtWriter& w) { w.byteArrayTag("Pad", Bytes(kAnvilInput + 1000, 9)); };
    const Bytes bigDoc = wb::anvilNbt(padded);
    Bytes damagedLz4 = rw::lz4Stream(doc);
    damagedLz4[rw::kChecksumAt] ^= 1;
    const Bytes noEnd(damagedLz4.begin(), damagedLz4.end() - long(rw::kBlockHeader));
    const auto stub = [](int type) { return wb::regionRecord({}, type); };
    const std::string ownName = "c." + std::to_string(kX) + "." + std::to_string(kZ) + ".mcc";

    struct Case {
        const char* name;
        Bytes record;
        std::string externalName;  // the file written beside the region file; empty: none
        Bytes external;
        const char* line;  // <region>, <mcc>: the paths; null: the chunk loads, silently
    };
    const std::vector<Case> cases = {
        {"LZ4", wb::regionRecord(rw::lz4Stream(doc), 4), "", {}, nullptr},
        {"LZ4 in blocks of 1 KiB", wb::regionRecord(rw::lz4Stream(doc, 1024), 4), "", {}, nullptr},
        {"LZ4 with a wrong checksum",
         wb::regionRecord(damagedLz4, 4),
         "",
         {},
         "Error decompressing chunk from <region>"},
        {"zlib bytes as LZ4",
         wb::regionRecord(wb::zlibBytes(doc), 4),
         "",
         {},
         "Error decompressing chunk from <region>"},
        {"external zlib", stub(2 + 128), ownName, wb::zlibBytes(doc), nullptr},
        {"external gzip", stub(1 + 128), ownName, wb::gzipBytes(doc), nullptr},
        {"external LZ4", stub(4 + 128), ownName, rw::lz4Stream(doc), nullptr},
        {"external, larger than a record holds", stub(3 + 128), ownName, bigDoc, nullptr},
        {"external, the stub longer", wb::regionRecord(Bytes(12, 0x77), 2 + 128), ownName, wb::zlibBytes(doc),
         nullptr},
        {"external missing", stub(2 + 128), "", {}, "Could not read external chunk file <mcc>"},
        {"external named by the entry's place in its region", stub(2 + 128), "c.3.5.mcc", wb::zlibBytes(doc),
         "Could not read external chunk file <mcc>"},
        {"external of garbage", stub(2 + 128), ownName, Bytes(500, 0x5A),
         "Could not read external chunk file <mcc>"},
        {"external LZ4 without its end", stub(4 + 128), ownName, noEnd,
         "Could not read external chunk file <mcc>"},
        {"external empty", stub(3 + 128), ownName, {}, "Could not read external chunk file <mcc>"},
        {"external beyond the cap", stub(3 + 128), ownName, Bytes(kExternalInput + 1, 0),
         "Could not read external chunk file <mcc>"},
        {"custom (127)",
         wb::regionRecord(doc, 127),
         "",
         {},
         "Unsupported chunk compression type 127 in <region>"},
        {"type 9",
         wb::regionRecord(wb::zlibBytes(doc), 9),
         "",
         {},
         "Unsupported chunk compression type 9 in <region>"},
        {"type 9, external", stub(9 + 128), ownName, wb::zlibBytes(doc),
         "Unsupported chunk compression type 137 in <region>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetUnreadChunks();
        wb::World w(wb::tempDir("records"));
        w.addAnvilRecord(kX, kZ, c.record);
        w.flushRegions();
        if (!c.externalName.empty()) {
            ASSERT_TRUE(wb::writeFile(w.dir() + "/region/" + c.externalName, c.external));
        }
        const std::string region = w.anvilRegionPath(-1, 2);
        int loaded = -1;
        bool ok = false;
        const Lines lines =
            tu::loaderMessages(tu::capture([&] { ok = tu::loadTerrain(w.dir().c_str(), loaded); }));
        EXPECT_TRUE(ok);
        Lines want;
        if (c.line)
            want.push_back(tu::replaceAll(tu::replaceAll(c.line, "<region>", region), "<mcc>",
                                          rw::externalChunkPath(w.dir(), kX, kZ)));
        EXPECT_EQ(lines, want);
        const bool missing = c.line != nullptr;
        EXPECT_EQ(loaded, missing ? 0 : 1);
        EXPECT_EQ(tu::blockAt(16 * kX + 5, 5, 16 * kZ + 5), missing ? 0 : 1);
        EXPECT_EQ(tu::blockAt(16 * kX + 1, 20, 16 * kZ + 1) != 0, !missing);
        EXPECT_EQ(unreadChunks().chunks, missing ? 1 : 0);
        if (missing) {
            EXPECT_EQ(unreadChunks().firstFile, region);
        }
    }
}

// A world whose chunks are stored as LZ4 records and as external zlib and
// LZ4 files draws what the world in zlib records draws and says the same;
// without one of the external files that chunk is missing, named and counted.
TEST(RegionRecordsRender, LZ4AndExternalChunksDrawAsZlibChunks) {
    const std::string base = wb::tempDir("records-render");
    wb::World ref(base + "/ref"), lz4(base + "/lz4");
    const int places[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (const auto& p : places) {
        wb::AnvilChunk c = stoneChunk(p[0], p[1]);
        c.set(8, 30 + p[0] * 7 + p[1] * 3, 8, 20);
        ref.addAnvilChunk(c);
        const Bytes doc = wb::anvilNbt(c);
        if (p[0] == 0 && p[1] == 0) {
            lz4.addAnvilRecord(p[0], p[1], wb::regionRecord(rw::lz4Stream(doc), 4));
            continue;
        }
        const bool viaLz4 = p[1] == 1;
        lz4.addAnvilRecord(p[0], p[1], wb::regionRecord({}, viaLz4 ? 4 + 128 : 2 + 128));
        ASSERT_TRUE(wb::writeFile(rw::externalChunkPath(lz4.dir(), p[0], p[1]),
                                  viaLz4 ? rw::lz4Stream(doc) : wb::zlibBytes(doc)));
    }
    ref.flushRegions();
    lz4.flushRegions();

    const auto render = [](const std::string& world, tu::Image& image) {
        const std::string cwd = wb::tempDir("records-render-run");
        const tu::RunResult r = tu::runVorlith({world}, cwd);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(tu::readPng(cwd + "/output.png", image));
        return tu::outputLines(r.out, world, "<world>");
    };
    tu::Image want, got;
    const Lines wantLines = render(ref.dir(), want);
    EXPECT_EQ(render(lz4.dir(), got), wantLines);
    EXPECT_TRUE(got.rgba == want.rgba);

    ASSERT_EQ(remove(rw::externalChunkPath(lz4.dir(), 1, 0).c_str()), 0);
    tu::Image without;
    const Lines lines = render(lz4.dir(), without);
    Lines expected = wantLines;
    expected.push_back("Could not read external chunk file <world>/region/c.1.0.mcc");
    expected.push_back(
        "Warning: 1 chunks could not be read and are missing from the map (the first in "
        "<world>/region/r.0.0.mca).");
    EXPECT_EQ(tu::sorted(lines), tu::sorted(expected));
    EXPECT_FALSE(without.rgba == want.rgba);
}

// A document whose root holds a byte array of pad bytes (zeros) and then
// the string tag Status, which starts at byte 13 + pad; no Status when
// status is null.
Bytes statusDocument(size_t pad, const char* status) {
    wb::NbtWriter w;
    w.byteArrayTag("Pad", Bytes(pad, 0));
    if (status != nullptr) w.stringTag("Status", status);
    return w.finish();
}

Bytes asItIs(const Bytes& b) { return b; }

// The pad that puts the end of a Status tag with a value of n bytes at
// byte end of the document, past it by over (or short of it by -over).
size_t padForTagEnd(size_t end, size_t n, long over = 0) {
    return size_t(long(end) - 13 - 11 - long(n) + over);
}

// One record of the region file the verdicts are asked of.
struct VerdictCase {
    std::string name;
    Bytes record;
    Bytes doc;       // the chunk document the record holds, when its start reads
    Bytes external;  // the chunk's .mcc file; empty: none
    bool unfinished;
    bool startReads;  // whether readRecordStart gives the start of doc
};

std::vector<VerdictCase> verdictCases() {
    std::vector<VerdictCase> cases;
    const auto add = [&](std::string name, Bytes record, Bytes doc, bool unfinished, bool startReads) {
        cases.push_back({std::move(name), std::move(record), std::move(doc), {}, unfinished, startReads});
    };
    // Chunks as the game writes them, the Status near the start.
    const struct {
        wb::PaletteLayout layout;
        const char* name;
    } layouts[] = {{wb::PaletteLayout::kSpanning, "1.13"},
                   {wb::PaletteLayout::kAligned, "1.16"},
                   {wb::PaletteLayout::kRoot, "1.18"}};
    const struct {
        const char* status;
        bool unfinished;
    } statuses[] = {{"minecraft:full", false},
                    {"postprocessed", false},
                    {"minecraft:noise", true},
                    {"structure_starts", true},
                    {"", false}};  // "": no Status, kept in
    const struct {
        int type;
        const char* name;
        Bytes (*pack)(const Bytes&);
    } kinds[] = {{1, "gzip", wb::gzipBytes}, {2, "zlib", wb::zlibBytes}, {3, "stored", asItIs}};
    for (const auto& l : layouts)
        for (const auto& st : statuses)
            for (const auto& k : kinds) {
                wb::PaletteChunk c(0, 0, l.layout);
                c.set(1, 10, 1, "minecraft:stone");
                c.status = st.status;
                const Bytes doc = wb::paletteNbt(c);
                add(std::string(l.name) + " " + k.name + " " + (*st.status ? st.status : "no Status"),
                    wb::regionRecord(k.pack(doc), k.type), doc, st.unfinished, true);
            }

    // Where the first Status tag lies about the end of the inflated start.
    const size_t end = kRecordStartOutput;
    const struct {
        const char* name;
        size_t pad;
        const char* status;
        bool unfinished;
    } places[] = {
        {"Status ending where the start does", padForTagEnd(end, 8), "features", true},
        {"Status ending where the start does, finished", padForTagEnd(end, 4), "full", false},
        {"Status value cut by one byte", padForTagEnd(end, 8, 1), "features", true},
        {"Status value cut, finished", padForTagEnd(end, 14, 2), "minecraft:full", false},
        {"Status value length cut", end - 13 - 10, "features", true},
        {"Status name cut", end - 13 - 4, "features", true},
        {"Status just past the start", end - 13 + 1, "features", true},
        {"Status deep in a large document", 200000, "minecraft:noise", true},
        {"Status deep in a large document, finished", 200000, "minecraft:full", false},
        {"no Status in a large document", 200000, nullptr, false},
    };
    for (const auto& p : places) {
        const Bytes doc = statusDocument(p.pad, p.status);
        add(std::string(p.name) + ", zlib", wb::zlibRecord(doc), doc, p.unfinished, true);
        add(std::string(p.name) + ", stored", wb::regionRecord(doc, 3), doc, p.unfinished, true);
    }

    // Records shorter than what is read of their start: the start is all
    // of them, bytes after their length are not theirs.
    const Bytes small = statusDocument(0, "minecraft:carvers"), smallFull = statusDocument(0, "full"),
                bare = statusDocument(0, nullptr);
    add("short zlib record", wb::zlibRecord(small), small, true, true);
    add("short gzip record, finished", wb::regionRecord(wb::gzipBytes(smallFull), 1), smallFull, false, true);
    add("short record without Status", wb::zlibRecord(bare), bare, false, true);
    add("short stored record without Status, an unfinished one's bytes after its length",
        wb::rawRecord(uint32_t(bare.size() + 1), 3, rw::joined({bare, small})), bare, false, true);
    add("empty zlib stream", wb::regionRecord(wb::zlibBytes({}), 2), {}, false, true);

    // Records only the whole read decides.
    const Bytes unfinishedDoc = statusDocument(10, "minecraft:liquid_carvers");
    add("LZ4", wb::regionRecord(rw::lz4Stream(unfinishedDoc), 4), {}, true, false);
    add("LZ4, finished", wb::regionRecord(rw::lz4Stream(smallFull), 4), {}, false, false);
    const struct {
        int type;
        Bytes file;
    } externals[] = {{1, wb::gzipBytes(unfinishedDoc)},
                     {2, wb::zlibBytes(unfinishedDoc)},
                     {3, unfinishedDoc},
                     {4, rw::lz4Stream(unfinishedDoc)}};
    for (const auto& e : externals) {
        add("external, type " + std::to_string(e.type), wb::regionRecord(Bytes(40, 0), e.type + 128), {},
            true, false);
        cases.back().external = e.file;
    }
    add("external missing", wb::regionRecord({}, 2 + 128), {}, false, false);
    add("type 9", wb::regionRecord(wb::zlibBytes(unfinishedDoc), 9), {}, false, false);
    add("custom (127)", wb::regionRecord(unfinishedDoc, 127), {}, false, false);
    add("not a stream", wb::regionRecord(Bytes(300, 0x5A), 2), {}, false, false);
    add("zlib stream cut in its header", wb::regionRecord({0x78}, 2), {}, false, false);
    add("no compressed bytes", wb::regionRecord({}, 2), {}, false, false);
    add("no bytes at all", wb::rawRecord(0, 2, {}), {}, false, false);

    // Damaged past a start that reads: judged by the Status the start
    // shows (the chunk is not drawn either way), a finished one kept in.
    for (const bool finished : {false, true}) {
        const Bytes doc =
            rw::joined({statusDocument(0, finished ? "full" : "minecraft:noise"), rw::noise(100000)});
        Bytes wrongCheck = wb::zlibBytes(doc);
        wrongCheck.back() ^= 1;
        add(std::string("zlib check value wrong") + (finished ? ", finished" : ""),
            wb::regionRecord(wrongCheck, 2), doc, !finished, true);
        Bytes damaged = wb::gzipBytes(doc);
        damaged.resize(damaged.size() / 2);
        add(std::string("gzip stream cut short") + (finished ? ", finished" : ""),
            wb::regionRecord(damaged, 1), doc, !finished, true);
    }
    // Last in the file: a record that states more bytes than the file holds
    // is not read, whatever its start shows.
    add("longer than the file", wb::rawRecord(3 * 4096, 2, wb::zlibBytes(small)), {}, false, false);
    return cases;
}

}  // namespace

// Every record's verdict is the one its whole document gives, from the
// start alone where that shows the first Status (which also judges a
// record whose rest is damaged); unreadable records are not unfinished.
TEST(UnfinishedRecords, AreToldFromTheStartWhereTheStatusIs) {
    const std::vector<VerdictCase> cases = verdictCases();
    ASSERT_LE(cases.size(), kRegionEntries);
    wb::World w(wb::tempDir("records-unfinished"));
    for (size_t i = 0; i < cases.size(); ++i) {
        const int cx = int(i % 32), cz = int(i / 32);
        w.addAnvilRecord(cx, cz, cases[i].record);
        if (!cases[i].external.empty()) {
            ASSERT_TRUE(wb::writeFile(rw::externalChunkPath(w.dir(), cx, cz), cases[i].external));
        }
    }
    w.flushRegions();
    const std::string path = w.anvilRegionPath(0, 0);
    std::vector<uint16_t> entries(kRegionEntries);
    std::iota(entries.begin(), entries.end(), uint16_t(0));
    const std::vector<bool> verdicts = unfinishedEntries(path, entries);
    EXPECT_EQ(std::count(verdicts.begin(), verdicts.end(), true),
              std::count_if(cases.begin(), cases.end(), [](const VerdictCase& c) { return c.unfinished; }));

    RegionFile region;
    std::string log;
    ASSERT_TRUE(openRegion(path.c_str(), false, region, log));
    ASSERT_EQ(region.offsets.size(), cases.size());
    RegionScratch scratch;
    for (size_t k = 0; k < region.offsets.size(); ++k) {
        const VerdictCase& c = cases[region.entries[k]];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verdicts[region.entries[k]], c.unfinished);
        // What the chunk's document says, read whole.
        if (c.startReads) {
            EXPECT_EQ(unfinishedStatus(c.doc.data(), c.doc.size()), c.unfinished);
        }
        unsigned char* document = nullptr;
        size_t produced = 0;
        bool whole = false;
        ASSERT_EQ(readRecordStart(region, region.offsets[k], scratch, document, produced, whole),
                  c.startReads);
        if (!c.startReads) continue;
        EXPECT_EQ(produced, std::min(c.doc.size(), kRecordStartOutput));
        EXPECT_EQ(whole, c.doc.size() < kRecordStartOutput);
        EXPECT_TRUE(std::equal(document, document + produced, c.doc.begin()));
    }
}
