// Damaged chunks of Anvil worlds, rendered by the program end to end: a
// chunk whose sections, arrays, Level compound or record cannot be used is
// missing from the map, named by its line and counted in the warning before
// "Job complete.", and the rest of the world is drawn as without it; the run
// exits 0. Chunks stored at another chunk's place follow the McRegion rule,
// and blocks without a colour (mod ids of 12 bits) are left out and counted
// in their note.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "planfixture.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr unsigned kTimeout = 120;

// As in the McRegion cases (damaged_world_test.cpp): good chunks at the four
// corners of chunks -1..32 x 0..1, so that the whole-world picture is that
// of the area, and one inside at (2, 1), in r.0.0.mca beside the damage at
// (1, 0). Two corners are stored with gzip, two with zlib, the inner chunk
// uncompressed.
constexpr int kFromX = -1, kFromZ = 0, kToX = 32, kToZ = 1;  // inclusive
const int kCorners[4][2] = {{-1, 0}, {32, 0}, {-1, 1}, {32, 1}};
constexpr int kInnerX = 2, kInnerZ = 1;
constexpr int kBadX = 1, kBadZ = 0;

// Stone up to level 59, grass on 60, a stone pillar up to level 199 above
// the levels McRegion has, and some light for the night views.
wb::AnvilChunk groundChunk(int x, int z) {
    wb::AnvilChunk c(x, z);
    c.fill(60, 1);
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) c.set(lx, 60, lz, 2);
    for (int y = 61; y < 200; ++y) c.set(8, y, 8, 1);
    c.fillLight(9, 15);
    return c;
}

// The zlib record of the bad chunk after damage.
std::function<Bytes()> damaged(std::function<void(wb::AnvilChunk&)> damage) {
    return [damage] {
        wb::AnvilChunk c = groundChunk(kBadX, kBadZ);
        damage(c);
        return wb::zlibRecord(wb::anvilNbt(c));
    };
}

// The same with its first section changed.
std::function<Bytes()> damagedSection(std::function<void(wb::AnvilSection&)> damage) {
    return damaged([damage](wb::AnvilChunk& c) {
        c.editSections = [damage](std::vector<wb::AnvilSection>& s) { damage(s[0]); };
    });
}

// A record of the bad chunk of the given compression type.
Bytes recordOfType(int type) {
    return wb::regionRecord(wb::zlibBytes(wb::anvilNbt(groundChunk(kBadX, kBadZ))), type);
}

struct AnvilDamage {
    const char* name;
    Lines args;                     // options of both runs
    std::function<Bytes()> record;  // the record at the bad chunk's place
    Lines lines;                    // the lines it adds ("<r00>": r.0.0.mca), besides the warning
    // Null: the chunk is missing and counted in the warning. Else the record
    // is no damage, and draws what this sound record of the reference draws.
    std::function<Bytes()> sound;
};

// The sound bad chunk, or an all-air chunk, as the game writes them.
Bytes soundChunk() { return wb::zlibRecord(wb::anvilNbt(groundChunk(kBadX, kBadZ))); }
Bytes airChunk() { return wb::zlibRecord(wb::anvilNbt(wb::AnvilChunk(kBadX, kBadZ))); }

void PrintTo(const AnvilDamage& d, std::ostream* os) { *os << d.name; }

const std::vector<AnvilDamage>& damageCases() {
    const Lines sections = {"Damaged sections"};
    static const std::vector<AnvilDamage> cases = {
        // ---- sections
        {"SectionYBelow0", {}, damagedSection([](wb::AnvilSection& s) { s.y = -1; }), sections, nullptr},
        {"SectionY16", {}, damagedSection([](wb::AnvilSection& s) { s.y = 16; }), sections, nullptr},
        {"TwoSectionsWithTheSameY",
         {},
         damaged([](wb::AnvilChunk& c) {
             c.editSections = [](std::vector<wb::AnvilSection>& s) { s.push_back(s[1]); };
         }),
         sections,
         nullptr},
        {"NoSections", {}, damaged([](wb::AnvilChunk& c) { c.withSections = false; }), sections, nullptr},
        {"SectionsAByteArray",
         {},
         damaged([](wb::AnvilChunk& c) {
             c.withSections = false;
             c.extraLevelTags = [](wb::NbtWriter& w) { w.byteArrayTag("Sections", Bytes(4096, 1)); };
         }),
         sections,
         nullptr},
        {"SectionsAListOfInts",
         {},
         damaged([](wb::AnvilChunk& c) {
             c.withSections = false;
             c.extraLevelTags = [](wb::NbtWriter& w) {
                 w.beginList("Sections", 3, 2);
                 w.payloadInt(0);
                 w.payloadInt(1);
             };
         }),
         sections,
         nullptr},
        // ---- arrays of a section
        {"Blocks4095",
         {},
         damagedSection([](wb::AnvilSection& s) { s.blocks.resize(4095); }),
         sections,
         nullptr},
        {"Blocks4097",
         {},
         damagedSection([](wb::AnvilSection& s) { s.blocks.resize(4097); }),
         sections,
         nullptr},
        {"NoBlocks", {}, damagedSection([](wb::AnvilSection& s) { s.blocks.clear(); }), sections, nullptr},
        {"BlocksAnIntArray",
         {},
         damagedSection([](wb::AnvilSection& s) {
             s.blocks.clear();
             s.extra = [](wb::NbtWriter& w) { w.intArrayTag("Blocks", std::vector<int32_t>(1024, 1)); };
         }),
         sections,
         nullptr},
        {"Data2047", {}, damagedSection([](wb::AnvilSection& s) { s.data.resize(2047); }), sections, nullptr},
        {"NoData", {}, damagedSection([](wb::AnvilSection& s) { s.data.clear(); }), sections, nullptr},
        {"DataALongArray",
         {},
         damagedSection([](wb::AnvilSection& s) {
             s.data.clear();
             s.extra = [](wb::NbtWriter& w) { w.longArrayTag("Data", std::vector<int64_t>(256, 0)); };
         }),
         sections,
         nullptr},
        {"Add4096",
         {},
         damagedSection([](wb::AnvilSection& s) { s.add.assign(4096, 0); }),
         sections,
         nullptr},
        {"SkyLight1024",
         {},
         damagedSection([](wb::AnvilSection& s) { s.skyLight.resize(1024); }),
         sections,
         nullptr},
        {"BlockLightAList",
         {"-night"},
         damagedSection([](wb::AnvilSection& s) {
             s.blockLight.clear();
             s.extra = [](wb::NbtWriter& w) { w.beginList("BlockLight", 1, 0); };
         }),
         sections,
         nullptr},
        {"NoBlockLightAtNight",
         {"-night"},
         damagedSection([](wb::AnvilSection& s) { s.blockLight.clear(); }),
         sections,
         nullptr},
        {"NoSkyLightWithSkylight",
         {"-skylight"},
         damagedSection([](wb::AnvilSection& s) { s.skyLight.clear(); }),
         sections,
         nullptr},
        {"Biomes255", {}, damaged([](wb::AnvilChunk& c) { c.biomes.resize(255); }), sections, nullptr},
        // ---- the chunk's compound
        {"NoLevel", {}, damaged([](wb::AnvilChunk& c) { c.withLevel = false; }), {"No level"}, nullptr},
        {"NotAnNbtDocument", {}, [] { return wb::zlibRecord(Bytes(400, 0x33)); }, {}, nullptr},
        // ---- records
        {"CompressionType0",
         {},
         [] { return recordOfType(0); },
         {"Unsupported chunk compression type 0 in <r00>"},
         nullptr},
        {"CompressionType9",
         {},
         [] { return recordOfType(9); },
         {"Unsupported chunk compression type 9 in <r00>"},
         nullptr},
        {"CompressionType127",
         {},
         [] { return recordOfType(127); },
         {"Unsupported chunk compression type 127 in <r00>"},
         nullptr},
        // Taken as it stands: the gzip header reads as a root compound that
        // ends at once.
        {"GzipDeclaredAsUncompressed",
         {},
         [] { return wb::regionRecord(wb::gzipBytes(wb::anvilNbt(groundChunk(kBadX, kBadZ))), 3); },
         {"No level"},
         nullptr},
        {"RecordBeyondTheCap",
         {},
         [] { return wb::regionRecord(Bytes(255 * 4096 - 4, 0x5A), 2); },
         {"Chunk too big in <r00>"},
         nullptr},
        {"InflatesBeyondTheCap",
         {},
         damaged([](wb::AnvilChunk& c) {
             c.extraLevelTags = [](wb::NbtWriter& w) { w.byteArrayTag("Pad", Bytes(16u << 20, 0)); };
         }),
         {"Error decompressing chunk from <r00>"},
         nullptr},
        // ---- what is no damage: the chunk is drawn as its sound version
        {"EmptySectionsOfTypeEnd",
         {},
         [] {
             wb::AnvilChunk c(kBadX, kBadZ);
             c.withSections = false;
             c.extraLevelTags = [](wb::NbtWriter& w) { w.emptyList("Sections"); };
             return wb::zlibRecord(wb::anvilNbt(c));
         },
         {},
         airChunk},
        {"NoLightByDay",
         {},
         damagedSection([](wb::AnvilSection& s) {
             s.blockLight.clear();
             s.skyLight.clear();
         }),
         {},
         soundChunk},
        {"NoBiomes", {}, damaged([](wb::AnvilChunk& c) { c.withBiomes = false; }), {}, soundChunk},
    };
    return cases;
}

// A world of the good chunks and, when not null, the record at the bad
// chunk's place.
std::string writeWorld(const std::string& dir, const std::function<Bytes()>& record) {
    wb::World w(dir);
    for (int i = 0; i < 4; ++i) w.addAnvilChunk(groundChunk(kCorners[i][0], kCorners[i][1]), i < 2 ? 1 : 2);
    w.addAnvilChunk(groundChunk(kInnerX, kInnerZ), 3);
    if (record) w.addAnvilRecord(kBadX, kBadZ, record());
    w.flushRegions();
    return w.dir();
}

struct Render {
    tu::RunResult run;
    tu::Image image;
    bool read = false;
    Lines written;  // what the working directory holds afterwards
};

Render render(const std::string& world, Lines args, bool whole) {
    if (!whole) {
        const Lines area = {"-from", std::to_string(kFromX), std::to_string(kFromZ),
                            "-to",   std::to_string(kToX),   std::to_string(kToZ)};
        args.insert(args.begin(), area.begin(), area.end());
    }
    args.push_back(world);
    Render r;
    const std::string cwd = wb::tempDir("dmg-anvil-run");
    tu::RunLimits limits;
    limits.timeoutSeconds = kTimeout;
    r.run = tu::runVorlithLimited(args, cwd, limits);
    r.read = tu::readPng(cwd + "/output.png", r.image);
    r.written = tu::listDir(cwd);
    return r;
}

class DamagedAnvilChunk : public ::testing::TestWithParam<AnvilDamage> {};

// Each case as an area and as the whole world, beside its reference world.
TEST_P(DamagedAnvilChunk, IsReportedSkippedAndTheRestIsDrawn) {
    const AnvilDamage& d = GetParam();
    const std::string base = wb::tempDir("dmg-anvil");
    const std::string ref = writeWorld(base + "/ref", d.sound);
    const std::string bad = writeWorld(base + "/bad", d.record);
    const std::string r00 = "<world>/region/r.0.0.mca";
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole world" : "area");
        const Render expected = render(ref, d.args, whole);
        const Render got = render(bad, d.args, whole);
        ASSERT_EQ(expected.run.exitCode, 0) << expected.run.out;
        ASSERT_TRUE(expected.read);
        ASSERT_TRUE(pf::hasDrawnPixels(expected.image));
        EXPECT_EQ(got.run.exitCode, 0) << got.run.out << got.run.err;
        EXPECT_EQ(got.written, Lines{"output.png"});

        Lines want = tu::outputLines(expected.run.out, ref, "<world>");
        for (const std::string& l : d.lines) want.push_back(tu::replaceAll(l, "<r00>", r00));
        if (!d.sound)
            want.push_back("Warning: 1 chunks could not be read and are missing from the map (the first in " +
                           r00 + ").");
        const Lines lines = tu::outputLines(got.run.out, bad, "<world>");
        EXPECT_EQ(tu::sorted(lines), tu::sorted(want)) << got.run.out;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Job complete.");
        ASSERT_TRUE(got.read);
        EXPECT_TRUE(got.image.rgba == expected.image.rgba) << pf::mismatch(expected.image, got.image);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedAnvilChunk, ::testing::ValuesIn(damageCases()),
                         [](const ::testing::TestParamInfo<AnvilDamage>& i) {
                             return std::string(i.param.name);
                         });

// ---- chunks stored at another chunk's place

// Tall chunks stored at the table entries (n, n) of a whole world of chunks
// (0, 0) to (6, 6), which say they are elsewhere: drawn where they say,
// far away (dropped), in the border around the map (clipped). (They stay
// below level 127, where a McRegion block has no level above it to open
// its top edge to, so the Anvil picture draws it differently.) The world in the Anvil layout draws what
// it draws in the McRegion layout, moved down, and says the same, in one
// pass and through the disk cache.
TEST(DamagedAnvilPlacement, ChunksElsewhereThanTheirEntryFollowTheMcRegionRule) {
    struct Placed {
        int entry, realX, realZ;
    };
    const Placed placed[] = {{1, 4, 3}, {2, 2, 3}, {3, 5000, 5000}, {4, -1, 7}};
    const std::string base = wb::tempDir("dmg-anvil-placed");
    wb::World mcr(base + "/mcr"), anvil(base + "/anvil");
    std::vector<wb::Chunk> chunks;
    for (int n : {0, 6}) {
        wb::Chunk c(n, n);
        c.fill(60, 1);
        chunks.push_back(c);
    }
    for (const Placed& p : placed) {
        wb::Chunk c(p.entry, p.entry);
        c.fill(120, 1);
        c.storedX = p.realX;
        c.storedZ = p.realZ;
        chunks.push_back(c);
    }
    for (const wb::Chunk& c : chunks) {
        mcr.addRegionChunk(c);
        anvil.addAnvilChunk(wb::toAnvil(c));
    }
    mcr.flushRegions();
    anvil.flushRegions();
    // The lines of a run that do not depend on the format.
    const auto sameLines = [](const std::string& out, const std::string& world) {
        Lines keep;
        for (const std::string& l : tu::outputLines(out, world, "<world>"))
            if (l.find("world format detected.") == std::string::npos &&
                l.rfind("Image dimensions", 0) != 0 && l.rfind("Terrain takes up", 0) != 0 &&
                l.rfind("Creating temporary image", 0) != 0)
                keep.push_back(l);
        return keep;
    };
    for (const Lines& args : {Lines{}, Lines{"-mem", "1"}}) {
        SCOPED_TRACE(args.empty() ? "one pass" : "disk cache");
        const pf::Render expected = pf::render(args, mcr.dir(), "dmg-anvil-placed-mcr");
        const pf::Render got = pf::render(args, anvil.dir(), "dmg-anvil-placed-anvil");
        ASSERT_EQ(expected.run.exitCode, 0) << expected.run.out;
        ASSERT_EQ(got.run.exitCode, 0) << got.run.out;
        EXPECT_EQ(sameLines(got.run.out, anvil.dir()), sameLines(expected.run.out, mcr.dir())) << got.run.out;
        ASSERT_TRUE(expected.read);
        ASSERT_TRUE(got.read);
        std::string why;
        EXPECT_TRUE(pf::movedDown(expected.image, got.image, 2 * 128, why)) << why;
    }
}

// ---- blocks without a colour

// Mod blocks of 12-bit ids in chunk (1, 0), where the map has air: the
// lowest is id 4017 at world block (17, 70, 3). Ids 300 and 257 would be a
// half step and stone if their Add nibble were lost.
void addModBlocks(wb::AnvilChunk& c) {
    c.set(1, 70, 3, 4017);
    c.set(5, 80, 5, 4017, 3);
    c.set(2, 100, 9, 300);
    c.set(9, 120, 9, 257);
    c.set(0, 255, 0, 4095, 15);
}

// The note comes once, after the chunk warning, and counts each block once
// however often the plan loads its chunk: in passes through the disk cache
// and in the second round of the cave overlay. The blocks are drawn as air.
TEST(UnknownAnvilBlocks, AreLeftOutAndCountedInOneNote) {
    const std::string base = wb::tempDir("dmg-anvil-unknown");
    wb::World ref(base + "/ref"), mods(base + "/mods");
    for (wb::World* w : {&ref, &mods}) {
        wb::AnvilChunk c0 = groundChunk(0, 0), c1 = groundChunk(1, 0);
        if (w == &mods) addModBlocks(c1);
        w->addAnvilChunk(c0);
        w->addAnvilChunk(c1);
        wb::AnvilChunk bad = groundChunk(2, 0);
        bad.editSections = [](std::vector<wb::AnvilSection>& s) { s[0].y = 16; };
        w->addAnvilChunk(bad);
        w->flushRegions();
    }
    const std::string warning =
        "Warning: 1 chunks could not be read and are missing from the map (the first in "
        "<world>/region/r.0.0.mca).";
    const std::string note =
        "Note: 5 blocks of 4 unknown kinds were not drawn (the first: id 4017 at 17, 70, 3).";
    const Lines area = {"-from", "0", "0", "-to", "2", "0"};
    const Lines plans[] = {
        {}, {"-mem", "1"}, {"-blendcave"}, {"-blendcave", "-mem", "1"}, {"-night", "-west"}};
    for (const Lines& plan : plans) {
        Lines args = area;
        args.insert(args.end(), plan.begin(), plan.end());
        SCOPED_TRACE(plan.empty() ? "one pass" : plan[0] + (plan.size() > 1 ? " " + plan.back() : ""));
        const pf::Render expected = pf::render(args, ref.dir(), "dmg-anvil-unknown-ref");
        const pf::Render got = pf::render(args, mods.dir(), "dmg-anvil-unknown-mods");
        ASSERT_EQ(got.run.exitCode, 0) << got.run.out;
        // The terrain's size may differ: the mod blocks' sections reach higher.
        const auto withoutSizes = [](Lines l) {
            l.erase(std::remove_if(l.begin(), l.end(),
                                   [](const std::string& x) { return x.rfind("Terrain takes up", 0) == 0; }),
                    l.end());
            return l;
        };
        const Lines lines = withoutSizes(tu::outputLines(got.run.out, mods.dir(), "<world>"));
        Lines want = withoutSizes(tu::outputLines(expected.run.out, ref.dir(), "<world>"));
        const auto at = std::find(want.begin(), want.end(), warning);
        ASSERT_NE(at, want.end()) << expected.run.out;
        want.insert(at + 1, note);
        EXPECT_EQ(lines, want) << got.run.out;
        ASSERT_TRUE(expected.read);
        ASSERT_TRUE(got.read);
        EXPECT_TRUE(got.image.rgba == expected.image.rgba) << pf::mismatch(expected.image, got.image);
    }
    // The whole world says the same.
    const pf::Render whole = pf::render({}, mods.dir(), "dmg-anvil-unknown-whole");
    EXPECT_EQ(pf::countOf(whole.run.out, note + "\n"), 1u) << whole.run.out;
}

}  // namespace
