// Anvil records of the newer kinds through the area loader: LZ4 streams,
// chunks kept in their own .mcc file beside the region file, and types the
// loader does not read; a chunk that cannot be had is missing, counted and
// named by its line. Then a whole render of such records against the same
// world in zlib records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "colors/block_slots.h"
#include "record_writer.h"
#include "testutil.h"
#include "world/area_loader.h"
#include "world/region_file.h"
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

}  // namespace
