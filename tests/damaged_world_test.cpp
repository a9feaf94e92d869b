// Damaged and hostile worlds rendered by the program end to end: every bad
// item (a chunk, a region file, a line of the colours file, a biome cache
// file) gives exactly its own line(s), is skipped, and the rest of the world
// is drawn as if the item were not there; a chunk that is there but cannot
// be read is counted in the warning before "Job complete."; the run exits 0
// and never crashes or hangs. Inputs that the whole job
// depends on (texture atlas, biome colour maps) end the run with their line
// and exit code 1.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testutil.h"
#include "worldbuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

enum Layout { kChunkFiles = 1, kRegions = 2, kBothLayouts = 3 };

// Generous: a render here takes well under a second, even with sanitizers.
constexpr unsigned kTimeout = 120;

// The good chunks sit at the four corners of chunks -1..32 x 0..1, which
// makes the whole-world picture exactly the picture of that area (the crop
// is zero), and one more lies inside, at (2, 1). In the region layout the
// corners are in r.-1.0.mcr and r.1.0.mcr and the inner chunk in r.0.0.mcr,
// the file that the damage goes into. Damage is placed at chunk (1, 0).
constexpr int kFromX = -1, kFromZ = 0, kToX = 32, kToZ = 1;  // inclusive
const int kCorners[4][2] = {{-1, 0}, {32, 0}, {-1, 1}, {32, 1}};
constexpr int kInnerX = 2, kInnerZ = 1;
constexpr int kBadX = 1, kBadZ = 0;

// Stone up to level 59, grass on level 60, some block light for night views.
wb::Chunk groundChunk(int x, int z) {
    wb::Chunk c(x, z);
    c.fill(60, 1);
    for (int lx = 0; lx < 16; ++lx)
        for (int lz = 0; lz < 16; ++lz) c.set(lx, 60, lz, 2);
    c.fillLight(9, 15);
    return c;
}

// A 256 x 256 RGB colour map: pixel 0 and pixel 65535 in their own colours.
bool writeColourMap(const std::string& path) {
    Bytes px(256 * 256 * 3, 0);
    for (size_t i = 0; i < 65536; ++i) {
        px[i * 3] = uint8_t(i % 251);
        px[i * 3 + 1] = uint8_t(i / 256);
        px[i * 3 + 2] = 90;
    }
    const uint8_t first[3] = {60, 200, 60}, last[3] = {230, 20, 230};
    std::copy(first, first + 3, px.begin());
    std::copy(last, last + 3, px.end() - 3);
    return tu::writePng(path, 256, 256, 2, px);
}

bool makeFifo(const std::string& path) {
    const size_t slash = path.rfind('/');
    wb::makeDirs(path.substr(0, slash));
    return mkfifo(path.c_str(), 0644) == 0;
}

// One world under construction: the good chunks plus what a case adds.
struct Build {
    Build(const std::string& base, Layout layout, bool damaged)
        : base(base), w(base + "/world"), layout(layout), damaged(damaged) {}
    std::string base;  // holds the world and the case's other files
    wb::World w;
    Layout layout;
    bool damaged;                                     // false: the reference world of the case
    bool inner = true;                                // write the good inner chunk
    std::vector<std::pair<int, Bytes>> r00;           // further records of r.0.0.mcr
    std::function<void(Bytes&)> patchR00;             // edits r.0.0.mcr before it is written
    std::function<void(const std::string&)> makeR00;  // creates r.0.0.mcr itself
    Lines args;                                       // options of both runs

    bool region() const { return layout == kRegions; }
    std::string r00Path() const { return w.regionPath(0, 0); }
    std::string badChunkPath() const { return w.chunkFilePath(kBadX, kBadZ); }

    // A damaged chunk document at the bad chunk's place.
    void badChunk(const Bytes& doc) {
        if (region())
            r00.push_back({wb::regionIndex(kBadX, kBadZ), wb::zlibRecord(doc)});
        else
            wb::writeFile(badChunkPath(), wb::gzipBytes(doc));
    }

    void finish() {
        for (const auto& xz : kCorners) w.addChunk(groundChunk(xz[0], xz[1]), region());
        if (region()) {
            w.flushRegions();
            if (inner) {
                const Bytes good = wb::zlibRecord(wb::chunkNbt(groundChunk(kInnerX, kInnerZ)));
                r00.insert(r00.begin(), {wb::regionIndex(kInnerX, kInnerZ), good});
            }
            if (makeR00) {
                wb::makeDirs(w.dir() + "/region");
                makeR00(r00Path());
            } else if (!r00.empty()) {
                Bytes file = wb::regionBytes(r00);
                if (patchR00) patchR00(file);
                wb::writeFile(r00Path(), file);
            }
        } else if (inner) {
            w.writeChunkFile(groundChunk(kInnerX, kInnerZ));
        }
    }
};

struct Paths {
    std::string world, r00, badChunk;
};

struct DamageCase {
    const char* name;
    int layouts;
    // Called for the reference world (b.damaged false) and the damaged one.
    std::function<void(Build&)> setup;
    // The lines the damage adds, per layout and for an area or whole-world render.
    std::function<Lines(const Paths&, Layout, bool whole)> lines;
};

Lines none(const Paths&, Layout, bool) { return {}; }

std::function<Lines(const Paths&, Layout, bool)> same(std::function<Lines(const Paths&)> f) {
    return [f](const Paths& p, Layout, bool) { return f(p); };
}

// The same chunk with one change, as a damaged chunk.
std::function<void(Build&)> badChunk(std::function<void(wb::Chunk&)> damage, Lines args = {}) {
    return [damage, args](Build& b) {
        b.args = args;
        if (!b.damaged) return;
        wb::Chunk c = groundChunk(kBadX, kBadZ);
        damage(c);
        b.badChunk(wb::chunkNbt(c));
    };
}

std::function<void(Build&)> badRecord(std::function<Bytes()> record) {
    return [record](Build& b) {
        if (b.damaged) b.r00.push_back({wb::regionIndex(kBadX, kBadZ), record()});
    };
}

// r.0.0.mcr replaced as a whole: its inner chunk is lost in both worlds.
std::function<void(Build&)> badRegionFile(std::function<void(const std::string&)> make) {
    return [make](Build& b) {
        b.inner = false;
        if (b.damaged) b.makeR00 = make;
    };
}

using CaseLines = std::function<Lines(const Paths&, Layout, bool)>;

// The lines of f and the count of the one chunk that could not be read:
// the bad chunk, in r.0.0.mcr or in its chunk file.
CaseLines unread(CaseLines f) {
    return [f](const Paths& p, Layout layout, bool whole) {
        Lines l = f(p, layout, whole);
        l.push_back("Warning: 1 chunks could not be read and are missing from the map (the first in " +
                    (layout == kRegions ? p.r00 : p.badChunk) + ").");
        return l;
    };
}

Lines unreadableRegion(const Paths& p, Layout, bool whole) {
    // The scan reports the file and drops its path, which the load passes
    // over: the file is named once, never left out.
    if (whole) return {"Cannot scan region " + p.r00};
    return {};
}

Lines shortRegion(const Paths& p, Layout, bool whole) {
    if (whole) return {"Could not read header from " + p.r00};
    return {"Header too short in " + p.r00};
}

// Colours file pieces: a line longer than 499 characters is read in pieces
// of 499, each taken as a line of its own.
constexpr size_t kPiece = 499;
size_t pieces(size_t lineLengthWithNewline) { return (lineLengthWithNewline + kPiece - 1) / kPiece; }

const std::string kLongTail(10000, 'x');
const std::string kLongNumber(10000, '7');

// A string literal with the zero bytes inside it.
template <size_t N>
std::string bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

std::string colourFile(bool damaged) {
    std::string s = "# stone red, grass dark\n";
    if (!damaged) return s + "1 255 0 0 255 0 \n2 10 20 30 255 0 \n";
    s += "1 255 0 0 255 0 " + kLongTail + "\n";
    s += kLongNumber + "\n";
    s += bytes("\x01\x02\xfe\xff\x7f\n");
    s += bytes("3\0 1 2 3 4 5\n");
    s += bytes("2 10 20 30 255 0 \xff\xfe\0junk\n");
    return s;
}

Lines colourFileLines(const Paths&, Layout, bool) {
    Lines l;
    // The first piece of the long line is a good line; the rest are text.
    for (size_t i = 1; i < pieces(16 + kLongTail.size() + 1); ++i)
        l.push_back("Skipping invalid blockid 0 in colors file");
    // Every piece of the long number reads beyond any id (saturated).
    for (size_t i = 0; i < pieces(kLongNumber.size() + 1); ++i)
        l.push_back("Skipping invalid blockid 2147483647 in colors file");
    l.push_back("Skipping invalid blockid 0 in colors file");      // binary bytes
    l.push_back("Too few arguments for block 3, ignoring line.");  // ends at a zero byte
    return l;
}

const std::vector<DamageCase>& damageCases() {
    static const std::vector<DamageCase> cases = {
        // ---- region files as a whole
        {"RegionShorterThanHeader", kRegions,
         badRegionFile([](const std::string& p) { wb::writeFile(p, Bytes(4095, 1)); }), shortRegion},
        {"EmptyRegionFile", kRegions, badRegionFile([](const std::string& p) { wb::writeFile(p, {}); }),
         shortRegion},
        {"RegionFileIsADirectory", kRegions,
         badRegionFile([](const std::string& p) { wb::makeDirs(p + "/sub"); }), none},
        {"RegionFileIsAFifo", kRegions, badRegionFile([](const std::string& p) { makeFifo(p); }),
         unreadableRegion},
        // ---- records of a region file (beside the good inner chunk)
        {"LocationPastEndOfFile", kRegions,
         [](Build& b) {
             if (b.damaged)
                 b.patchR00 = [](Bytes& f) { wb::setSector(f, wb::regionIndex(kBadX, kBadZ), 300); };
         },
         unread(
             same([](const Paths& p) { return Lines{"Error seeking to chunk in region file " + p.r00}; }))},
        {"RecordLength0", kRegions, badRecord([] { return wb::rawRecord(0, 2, {}); }), none},
        {"RecordLength102402", kRegions, badRecord([] {
             Bytes z = wb::zlibBytes(wb::chunkNbt(groundChunk(kBadX, kBadZ)));
             z.resize(102401, 0xAB);
             return wb::regionRecord(z, 2);
         }),
         unread(same([](const Paths& p) { return Lines{"Chunk too big in " + p.r00}; }))},
        {"Version3", kRegions, badRecord([] {
             return wb::regionRecord(wb::zlibBytes(wb::chunkNbt(groundChunk(kBadX, kBadZ))), 3);
         }),
         unread(same([](const Paths&) { return Lines{"Unsupported McRegion version: 3"}; }))},
        {"NeitherZlibNorGzip", kRegions, badRecord([] { return wb::regionRecord(Bytes(300, 0x5A), 2); }),
         unread(same([](const Paths& p) { return Lines{"Error decompressing chunk from " + p.r00}; }))},
        {"TruncatedCompressedData", kRegions, badRecord([] {
             Bytes z = wb::zlibBytes(wb::chunkNbt(groundChunk(kBadX, kBadZ)));
             z.resize(z.size() / 2);
             return wb::regionRecord(z, 2);
         }),
         unread(same([](const Paths& p) { return Lines{"Error decompressing chunk from " + p.r00}; }))},
        {"InflatesBeyondTheLimit", kRegions,
         badRecord([] { return wb::zlibRecord(wb::paddedChunkDocument(kBadX, kBadZ, 1024001)); }),
         unread(same([](const Paths& p) { return Lines{"Error decompressing chunk from " + p.r00}; }))},
        // ---- chunk documents, in either layout
        {"NoLevel", kBothLayouts, badChunk([](wb::Chunk& c) { c.withLevel = false; }),
         unread(same([](const Paths&) { return Lines{"No level"}; }))},
        {"NoPosition", kBothLayouts, badChunk([](wb::Chunk& c) { c.withPos = false; }),
         unread(same([](const Paths&) { return Lines{"No pos"}; }))},
        {"NoBlocks", kBothLayouts, badChunk([](wb::Chunk& c) { c.withBlocks = false; }),
         unread(same([](const Paths&) { return Lines{"No blocks"}; }))},
        {"Blocks32767", kBothLayouts, badChunk([](wb::Chunk& c) { c.blocks.resize(32767); }),
         unread(same([](const Paths&) { return Lines{"No blocks"}; }))},
        {"NoData", kBothLayouts, badChunk([](wb::Chunk& c) { c.withData = false; }),
         unread(same([](const Paths&) { return Lines{"No block data"}; }))},
        {"NoBlockLightAtNight", kBothLayouts,
         badChunk([](wb::Chunk& c) { c.withBlockLight = false; }, {"-night"}),
         unread(same([](const Paths&) { return Lines{"No block light"}; }))},
        {"NoSkyLightWithSkylight", kBothLayouts,
         badChunk([](wb::Chunk& c) { c.withSkyLight = false; }, {"-skylight"}), unread(none)},
        {"NotAnNbtDocument", kBothLayouts,
         [](Build& b) {
             if (b.damaged) b.badChunk(Bytes(400, 0x33));
         },
         unread(none)},
        {"DeeplyNestedDocument", kBothLayouts,
         [](Build& b) {
             if (!b.damaged) return;
             // 200000 compounds, each the only child of the one before.
             wb::NbtWriter w;
             w.beginCompound("Level");
             for (int i = 0; i < 200000; ++i) w.beginCompound("a");
             b.badChunk(w.finish());
         },
         unread(none)},
        // ---- chunk files
        {"ChunkFileNotGzip", kChunkFiles,
         [](Build& b) {
             if (!b.damaged) return;
             const std::string text = "this is not a chunk\n";
             wb::writeText(b.badChunkPath(), text);
         },
         unread(none)},
        {"ChunkFileTruncatedGzip", kChunkFiles,
         [](Build& b) {
             if (!b.damaged) return;
             Bytes z = wb::gzipBytes(wb::chunkNbt(groundChunk(kBadX, kBadZ)));
             z.resize(z.size() / 2);
             wb::writeFile(b.badChunkPath(), z);
         },
         unread(none)},
        {"ChunkFileIsADirectory", kChunkFiles,
         [](Build& b) {
             if (b.damaged) wb::makeDirs(b.badChunkPath());
         },
         none},
        {"ChunkFileIsAFifo", kChunkFiles,
         [](Build& b) {
             if (b.damaged) makeFifo(b.badChunkPath());
         },
         none},
        // ---- names the scan has to judge (only a whole-world render lists files)
        {"BadFileNames", kBothLayouts,
         [](Build& b) {
             if (!b.damaged) return;
             const Bytes junk = {'j', 'u', 'n', 'k'};
             if (b.region()) {
                 const Bytes far = wb::regionBytes({{0, wb::zlibRecord(wb::chunkNbt(groundChunk(4000, 0)))}});
                 wb::writeFile(b.w.dir() + "/region/r.125.0.mcr", far);  // chunk X 4000
                 wb::writeFile(b.w.dir() + "/region/r.5", junk);         // no second "."
             } else {
                 const std::string dir = b.w.dir() + "/1/0/";
                 wb::writeFile(dir + "c.334.0.dat", wb::gzipBytes(wb::chunkNbt(groundChunk(4000, 0))));
                 wb::writeFile(dir + "c.0.2s00.dat", junk);  // Z 129600
                 wb::writeFile(dir + "c.1", junk);           // no second ".": chunk (1, 0)
             }
         },
         [](const Paths& p, Layout layout, bool whole) {
             if (!whole) return Lines{};
             if (layout == kRegions) return Lines{"Ignoring bad region at 4000 0"};
             // "c.1" is taken for chunk (1, 0), whose file cannot be read.
             return Lines{"Ignoring bad chunk at 4000 0", "Ignoring bad chunk at 0 129600",
                          "Warning: 1 chunks could not be read and are missing from the map (the first in " +
                              p.world + "/1/0/c.1)."};
         }},
        // Links that loop: directory cycles beside good data, and links that
        // cannot be resolved in directories that hold nothing else.
        {"SymlinkLoops", kBothLayouts,
         [](Build& b) {
             if (!b.damaged) return;
             const std::string w = b.w.dir();
             wb::makeDirs(w + "/1/0");
             wb::makeDirs(w + "/2/1");
             wb::makeDirs(w + "/3");
             EXPECT_EQ(symlink("..", (w + "/1/0/up").c_str()), 0);
             EXPECT_EQ(symlink(".", (w + "/2/1/here").c_str()), 0);
             EXPECT_EQ(symlink(".", (w + "/self").c_str()), 0);
             if (b.region()) {
                 wb::makeDirs(w + "/region");
                 EXPECT_EQ(symlink("../region", (w + "/region/again").c_str()), 0);
                 EXPECT_EQ(symlink(".", (w + "/region/here").c_str()), 0);
             }
             EXPECT_EQ(symlink("loop", (w + "/3/loop").c_str()), 0);
             EXPECT_EQ(symlink("b", (w + "/3/a").c_str()), 0);
             EXPECT_EQ(symlink("a", (w + "/3/b").c_str()), 0);
         },
         none},
        // ---- a biome cache file one byte short: its values must not be used
        {"BiomeCacheOneByteShort", kBothLayouts,
         [](Build& b) {
             b.args = {"-biomes"};
             const std::string dir = b.w.dir() + "/biomes";
             wb::makeDirs(dir);
             EXPECT_TRUE(writeColourMap(dir + "/grasscolor.png"));
             EXPECT_TRUE(writeColourMap(dir + "/foliagecolor.png"));
             // The reference holds a complete file of zeros, which is what a
             // skipped file leaves; the short file points at the last pixel.
             wb::writeFile(dir + "/b.0.0.biome", b.damaged ? Bytes(524287, 0xFF) : Bytes(524288, 0));
         },
         same([](const Paths& p) {
             return Lines{"'" + p.world +
                          "/biomes/b.0.0.biome' seems to be truncated. Try rebuilding biome cache."};
         })},
        // ---- a colours file with very long lines and binary bytes
        {"ColoursFileLongAndBinaryLines", kBothLayouts,
         [](Build& b) {
             const std::string path = b.base + "/colors.txt";
             const std::string text = colourFile(b.damaged);
             wb::writeText(path, text);
             b.args = {"-colors", path};
         },
         colourFileLines},
    };
    return cases;
}

// ---- running and comparing

struct Render {
    tu::RunResult run;
    tu::Image image;
    bool read = false;
    Lines written;  // what the working directory holds afterwards
};

Render render(const std::string& world, Lines args, bool whole, const std::string& tag) {
    if (!whole) {
        const Lines area = {"-from", std::to_string(kFromX), std::to_string(kFromZ),
                            "-to",   std::to_string(kToX),   std::to_string(kToZ)};
        args.insert(args.begin(), area.begin(), area.end());
    }
    args.push_back(world);
    Render r;
    const std::string cwd = wb::tempDir(tag);
    tu::RunLimits limits;
    limits.timeoutSeconds = kTimeout;
    r.run = tu::runVorlithLimited(args, cwd, limits);
    r.read = tu::readPng(cwd + "/output.png", r.image);
    r.written = tu::listDir(cwd);
    return r;
}

// Where the top face of block (lx, y, lz) of chunk (cx, cz) is drawn, for an
// area render of the default orientation (East) with 128 levels: the area is
// widened by one chunk, the column lands at (Z, extent X - 1 - X) of the
// buffers, and its sprite at 2 (X + Z + 1) - 61 across and Z - X + 16 (dX +
// 2) - 1 + 229 - 2 y down.
void topFacePixel(int cx, int lx, int cz, int lz, int y, int& px, int& py) {
    const int X = 16 * (cx - kFromX + 1) + lx, Z = 16 * (cz - kFromZ + 1) + lz;
    const int extentX = 16 * (kToX + 1 - kFromX + 2);
    px = 2 * (X + Z + 1) - 61 + 1;
    py = Z + extentX - 1 - X + 229 - 2 * y;
}

size_t drawnPixels(const tu::Image& img) {
    size_t n = 0;
    for (size_t i = 3; i < img.rgba.size(); i += 4) n += img.rgba[i] != 0;
    return n;
}

bool endsWithJobComplete(const std::string& out) {
    const std::string tail = "Job complete.\n";
    return out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0;
}

struct Param {
    size_t index;
    Layout layout;
};

std::vector<Param> allParams() {
    std::vector<Param> out;
    for (size_t i = 0; i < damageCases().size(); ++i)
        for (Layout l : {kChunkFiles, kRegions})
            if (damageCases()[i].layouts & l) out.push_back({i, l});
    return out;
}

std::string caseName(const Param& p) {
    return std::string(damageCases()[p.index].name) + (p.layout == kRegions ? "_Regions" : "_ChunkFiles");
}

std::string paramName(const ::testing::TestParamInfo<Param>& info) { return caseName(info.param); }

// A failing case names itself in the test's output.
void PrintTo(const Param& p, std::ostream* os) { *os << caseName(p); }

class DamagedWorld : public ::testing::TestWithParam<Param> {};

// Each case is rendered as an area and as the whole world, beside its
// reference world (the same good chunks without the damage).
TEST_P(DamagedWorld, BadItemIsReportedSkippedAndTheRestIsDrawn) {
    const DamageCase& dc = damageCases()[GetParam().index];
    const Layout layout = GetParam().layout;

    Build ref(wb::tempDir("dmg-ref"), layout, false);
    dc.setup(ref);
    ref.finish();
    Build bad(wb::tempDir("dmg-bad"), layout, true);
    dc.setup(bad);
    bad.finish();
    const Paths paths{bad.w.dir(), bad.r00Path(), bad.badChunkPath()};

    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole world" : "area");
        const Render expected = render(ref.w.dir(), ref.args, whole, "dmg-ref-run");
        const Render got = render(bad.w.dir(), bad.args, whole, "dmg-bad-run");

        ASSERT_EQ(expected.run.exitCode, 0) << expected.run.out;
        ASSERT_TRUE(expected.read);
        EXPECT_EQ(got.run.exitCode, 0) << got.run.out << got.run.err;
        EXPECT_TRUE(endsWithJobComplete(got.run.out)) << got.run.out;
        EXPECT_EQ(got.written, Lines{"output.png"});

        // Exactly the damage's lines on top of what the reference prints.
        Lines want = tu::outputLines(expected.run.out, ref.w.dir(), "<world>");
        for (const std::string& l : dc.lines(paths, layout, whole))
            want.push_back(tu::replaceAll(l, bad.w.dir(), "<world>"));
        EXPECT_EQ(tu::sorted(tu::outputLines(got.run.out, bad.w.dir(), "<world>")), tu::sorted(want))
            << got.run.out;

        // The good chunks are drawn, exactly as without the damage.
        int px, py;
        topFacePixel(kCorners[0][0], 8, kCorners[0][1], 8, 60, px, py);
        ASSERT_LT(px, expected.image.width);
        ASSERT_LT(py, expected.image.height);
        EXPECT_EQ(expected.image.px(px, py)[3], 255) << "a corner chunk's grass top";
        EXPECT_GT(drawnPixels(expected.image), 0u);
        ASSERT_TRUE(got.read);
        EXPECT_EQ(got.image.width, expected.image.width);
        EXPECT_EQ(got.image.height, expected.image.height);
        EXPECT_TRUE(got.image.rgba == expected.image.rgba) << "the picture differs from the reference";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedWorld, ::testing::ValuesIn(allParams()), paramName);

// ---- chunks stored far from where their file name or table entry puts them

// A whole-world render that is cropped: the files (or table entries) name
// chunks (0, 0) to (6, 6) on the diagonal, so the picture loses 96 pixels at
// its top and bottom. The entries (1, 1) and (2, 2) hold tall chunks that
// belong at (4, 3) and (2, 3), whose tops and bottoms stick out of the
// cropped picture; (3, 3) holds a chunk far away, and (4, 4) one of the
// border the loader keeps around the map. What lies on the picture is drawn
// where it belongs, the rest is clipped, and nothing else is touched.
TEST(DamagedWorldPlacement, ChunksElsewhereThanTheirNameAreDrawnWhereTheyBelongOrClipped) {
    struct Placed {
        int name, realX, realZ;  // named (name, name)
    };
    const Placed placed[] = {{1, 4, 3}, {2, 2, 3}, {3, 5000, 5000}, {4, -1, 7}};
    for (int run = 0; run < 4; ++run) {
        const Layout layout = run % 2 ? kRegions : kChunkFiles;
        // Drawn in one pass, or in pieces through the disk cache, where
        // each pass loads the files its area names and keeps what lies in it.
        const bool pieces = run >= 2;
        const Lines args = pieces ? Lines{"-mem", "1"} : Lines{};
        SCOPED_TRACE(std::string(layout == kRegions ? "regions" : "chunk files") +
                     (pieces ? ", disk cache" : ""));
        Render renders[2];
        std::string worlds[2];
        for (bool damaged : {false, true}) {
            wb::World w(wb::tempDir("placed") + "/world");
            worlds[damaged] = w.dir();
            std::vector<wb::Chunk> chunks = {groundChunk(0, 0), groundChunk(6, 6)};
            for (const Placed& p : placed) {
                wb::Chunk c(p.name, p.name);  // empty: the same map and crop
                if (damaged) {
                    c.fill(128, 1);
                    c.storedX = p.realX;
                    c.storedZ = p.realZ;
                }
                chunks.push_back(c);
            }
            for (const wb::Chunk& c : chunks) w.addChunk(c, layout == kRegions);
            w.flushRegions();
            renders[damaged] = render(w.dir(), args, true, "placed-run");
        }
        const Render& expected = renders[0];
        const Render& got = renders[1];
        ASSERT_EQ(expected.run.exitCode, 0) << expected.run.out;
        EXPECT_EQ(got.run.exitCode, 0) << got.run.out << got.run.err;
        EXPECT_TRUE(endsWithJobComplete(got.run.out)) << got.run.out;
        // Only a chunk file names the chunk it rejects; a region file's
        // chunks outside the map are dropped silently. (Passes reject the
        // strays of their neighbours' areas too.)
        if (!pieces) {
            Lines want = tu::outputLines(expected.run.out, worlds[0], "<world>");
            if (layout == kChunkFiles) want.push_back("Chunk is out of bounds. 5000 5000");
            EXPECT_EQ(tu::sorted(tu::outputLines(got.run.out, worlds[1], "<world>")), tu::sorted(want))
                << got.run.out;
        }
        ASSERT_TRUE(expected.read);
        ASSERT_TRUE(got.read);
        // 7 x 7 chunks, cropped by 96 rows at the top and at the bottom.
        ASSERT_EQ(expected.image.width, 32 * 14 + 10);
        ASSERT_EQ(expected.image.height, 256 + 16 * 14 + 10 - 2 * 96);
        ASSERT_EQ(got.image.width, expected.image.width);
        ASSERT_EQ(got.image.height, expected.image.height);
        // The good chunks look as they do without the strays (which are
        // drawn in columns of the picture away from them) ...
        size_t same = 0, added = 0;
        for (size_t i = 0; i < expected.image.rgba.size(); i += 4) {
            if (expected.image.rgba[i + 3] != 0)
                same += std::equal(&expected.image.rgba[i], &expected.image.rgba[i] + 4, &got.image.rgba[i]);
            else
                added += got.image.rgba[i + 3] != 0;
        }
        EXPECT_GT(drawnPixels(expected.image), 0u);
        EXPECT_EQ(same, drawnPixels(expected.image));
        if (pieces) continue;
        EXPECT_GT(added, 0u) << "the strays are not drawn";
        // ... and the tall stray at (4, 3) reaches past the top edge.
        auto topRowDrawn = [](const tu::Image& img) {
            for (int x = 0; x < img.width; ++x)
                if (img.px(x, 0)[3] != 0) return true;
            return false;
        };
        EXPECT_FALSE(topRowDrawn(expected.image));
        EXPECT_TRUE(topRowDrawn(got.image));
    }
}

// ---- a world whose only region file cannot be read

TEST(DamagedWorldUnreadable, OnlyRegionFileIsAFifoOrADirectory) {
    struct Case {
        const char* name;
        bool fifo;
    };
    for (const Case& c : {Case{"fifo", true}, Case{"directory", false}}) {
        SCOPED_TRACE(c.name);
        wb::World w(wb::tempDir("unreadable") + "/world");
        const std::string path = w.regionPath(0, 0);
        if (c.fifo)
            ASSERT_TRUE(makeFifo(path));
        else
            wb::makeDirs(path);

        // The whole world: nothing can be listed, so nothing is there to draw.
        const Render whole = render(w.dir(), {}, true, "unreadable-run");
        EXPECT_EQ(whole.run.exitCode, 1) << whole.run.out;
        Lines want = {"vorlith 2.2 by Orvel", "McRegion world format detected.", "Scanning world..."};
        if (c.fifo) want.push_back("Cannot scan region " + path);
        want.push_back("Nothing to render: the world has no chunks.");
        EXPECT_EQ(tu::outputLines(whole.run.out), want);
        EXPECT_FALSE(whole.read);

        // An area: the file is passed over, so no chunk lies in the area.
        const Render area = render(w.dir(), {}, false, "unreadable-run");
        EXPECT_EQ(area.run.exitCode, 1) << area.run.out;
        EXPECT_EQ(tu::outputLines(area.run.out),
                  (Lines{"vorlith 2.2 by Orvel", "McRegion world format detected.",
                         "Nothing to render: no chunk of the world lies in the area."}));
        EXPECT_FALSE(area.read);
    }
}

// ---- texture atlases and biome colour maps that cannot be used

enum class Picture { Text, Truncated, OneBitPalette, SixteenBit, Fifo };

// Writes a picture of the given damage, of side pixels square.
bool writeBadPicture(const std::string& path, Picture kind, int side, bool rgba) {
    const int channels = rgba ? 4 : 3;
    switch (kind) {
        case Picture::Text: {
            const std::string text = "not a picture at all\n";
            return wb::writeText(path, text);
        }
        case Picture::Truncated: {
            Bytes px(size_t(side) * side * channels);
            for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + i / 13);
            if (!tu::writePng(path, side, side, rgba ? 6 : 2, px)) return false;
            Bytes file = wb::readFile(path);
            file.resize(file.size() / 2);
            return wb::writeFile(path, file);
        }
        case Picture::OneBitPalette:
            return tu::writePng(path, side, side, 3, Bytes(size_t(side + 7) / 8 * side, 0x5A), 1);
        case Picture::SixteenBit:
            return tu::writePng(path, side, side, rgba ? 6 : 2,
                                Bytes(size_t(side) * side * channels * 2, 0x80), 16);
        case Picture::Fifo:  // opening it for reading would wait for a writer
            return makeFifo(path);
    }
    return false;
}

TEST(DamagedWorldPictures, UnusableAtlasOrColourMapEndsTheRun) {
    struct Case {
        const char* name;
        Picture kind;
        bool formatMessage;  // the maps load but have the wrong form
    };
    const Case cases[] = {
        {"text", Picture::Text, false},
        {"truncated", Picture::Truncated, false},
        {"1-bit palette", Picture::OneBitPalette, true},
        {"16-bit", Picture::SixteenBit, true},
        {"fifo", Picture::Fifo, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = wb::tempDir("pictures");
        wb::World w(base + "/world");
        w.writeChunkFile(groundChunk(0, 0));
        wb::makeDirs(w.dir() + "/biomes");

        // The texture atlas: 256 x 256 RGBA is what it must be.
        const std::string atlas = base + "/terrain.png";
        ASSERT_TRUE(writeBadPicture(atlas, c.kind, 256, true));
        const Render t = render(w.dir(), {"-texture", atlas}, false, "pictures-run");
        EXPECT_EQ(t.run.exitCode, 1) << t.run.out;
        // What is not a regular file is not found.
        const std::string atlasLine =
            c.kind == Picture::Fifo
                ? "Error loading colors from " + atlas + ": File not found."
                : "Error extracting colors from " + atlas + ": Opening failed (not a valid terrain png?).";
        EXPECT_EQ(tu::outputLines(t.run.out), (Lines{"vorlith 2.2 by Orvel", atlasLine}));
        EXPECT_FALSE(t.read);

        // The biome colour maps: the grass map is damaged, the foliage map good.
        const std::string maps = base + "/maps";
        wb::makeDirs(maps);
        ASSERT_TRUE(writeBadPicture(maps + "/grasscolor.png", c.kind, 256, false));
        ASSERT_TRUE(writeColourMap(maps + "/foliagecolor.png"));
        const Render b = render(w.dir(), {"-biomecolors", maps}, false, "pictures-run");
        EXPECT_EQ(b.run.exitCode, 1) << b.run.out;
        const std::string grass = maps + "/grasscolor.png", leaf = maps + "/foliagecolor.png";
        const std::string both = "Could not load " + grass + " and " + leaf;
        const std::string line = c.formatMessage ? both + "; Expecting RGB(A), 8 bits per channel."
                                                 : both + ": no valid PNG files. Biomes disabled.";
        const Lines lines = tu::outputLines(b.run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), line) << b.run.out;
        EXPECT_EQ(b.run.out.find("Job complete."), std::string::npos);
        EXPECT_FALSE(b.read);
    }
}

}  // namespace
