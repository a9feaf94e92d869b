// Runs that fail say why, and nothing fails silently: mistyped options,
// worlds of the Anvil format and those converted to it, paths that are no world, outputs
// that cannot be written, areas with nothing to draw and chunks that cannot
// be read. The program runs as a child process on small worlds built here;
// every case checks the exit code, the lines and what is left in the
// working directory. The rules behind the messages are checked on their own
// in failure_rules_test.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testutil.h"
#include "worldbuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr unsigned kTimeout = 120;
const char* const kBanner = "vorlith 2.2 by Orvel";
const char* const kNoWorld = "Error: Given path does not contain an alpha/beta world.";

std::string leftBehindNote(int n) {
    return "Note: " + std::to_string(n) +
           " McRegion files (.mcr) from before the world's conversion to Anvil are not drawn.";
}

// n counts chunks, not files: three lost chunks of one region file give 3 and name that file once.
// file is written with "<base>", as the output is compared after the same replacement.
std::string unreadWarning(int n, const std::string& file) {
    return "Warning: " + std::to_string(n) +
           " chunks could not be read and are missing from the map (the first in " + file + ").";
}

// Stone up to level 9.
wb::Chunk ground(int x, int z) {
    // The 10 counts levels from 0, so the top stone lies at level 9. Every readable chunk is
    // alike, which makes the expected picture size depend on the area alone.
    wb::Chunk c(x, z);
    c.fill(10, 1);
    return c;
}

// A world in the chunk-file layout (or the region layout) at dir with the
// given chunks.
wb::World chunkWorld(const std::string& dir, const std::vector<std::pair<int, int>>& chunks) {
    // Creating the World also supplies level.dat, which the case WorldWithOnlyLevelDat relies on.
    // A setup that needs a folder without one uses makeDirs instead.
    wb::World w(dir);
    for (const auto& xz : chunks) w.writeChunkFile(ground(xz.first, xz.second));
    return w;
}
wb::World regionWorld(const std::string& dir, const std::vector<std::pair<int, int>>& chunks) {
    wb::World w(dir);
    for (const auto& xz : chunks) w.addRegionChunk(ground(xz.first, xz.second));
    // The program reads files, so the added chunks must be on disk before the setup returns.
    w.flushRegions();
    return w;
}

// The same ground in the Anvil layout, with a pillar up to level 199
// above the levels McRegion has.
wb::AnvilChunk anvilGround(int x, int z) {
    wb::AnvilChunk c(x, z);
    c.fill(10, 1);
    for (int y = 10; y < 200; ++y) c.set(7, y, 7, 1);
    return c;
}
wb::World anvilWorld(wb::World w, const std::vector<std::pair<int, int>>& chunks) {
    for (const auto& xz : chunks) w.addAnvilChunk(anvilGround(xz.first, xz.second));
    w.flushRegions();
    return w;
}
wb::World anvilWorld(const std::string& dir, const std::vector<std::pair<int, int>>& chunks) {
    return anvilWorld(wb::World(dir), chunks);
}

// A world that Minecraft 1.2 converted: chunk (0, 0) in r.0.0.mca, and
// r.0.0.mcr left beside it with the chunk as it was and a second chunk,
// (1, 0), whose record is damaged. Reading the McRegion file would widen
// the map and report the damage.
wb::World convertedWorld(const std::string& dir) {
    wb::World w = anvilWorld(dir, {{0, 0}});
    const Bytes old = wb::regionBytes({{wb::regionIndex(0, 0), wb::zlibRecord(wb::chunkNbt(ground(0, 0)))},
                                       {wb::regionIndex(1, 0), wb::rawRecord(300, 2, Bytes(299, 0x5A))}});
    wb::writeFile(w.regionPath(0, 0), old);
    return w;
}

// A chunk file that exists and is no chunk.
void damagedChunkFile(const wb::World& w, int x, int z) {
    const std::string text = "not a chunk";
    // The name and place are those of a real chunk file, so the program finds it and fails only
    // when decoding it. Calling this for a chunk that chunkWorld wrote would replace the good one.
    wb::writeText(w.chunkFilePath(x, z), text);
}

// What a case prepares in base: the world(s) (base/w is the usual one) and
// the working directory base/run, which starts empty. Returns the arguments.
using Setup = std::function<Lines(const std::string& base)>;

// The cases fill this by position, so a field added or moved here has to be moved in every case
// too.
struct RunCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores, as GoogleTest demands.
    const char* name;
    // Called inside the test, once base/run exists, and not when the table is built.
    Setup setup;
    int exitCode;
    // Every line the run prints, progress lines aside ("<base>" stands for
    // the case's directory); with someLines, only these lines in this
    // order, with others between them.
    Lines lines;
    // Extra or repeated lines pass unseen when this is true, apart from "Warning:" and "Job
    // complete.", which the test counts separately.
    bool someLines;
    // What base/run holds afterwards.
    Lines left;
    // A directory the run sees read-only (relative to base/run), or "".
    const char* readOnly;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of RunCase. Without
// it, a failing case would be shown as the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// The lines of a run that stops at once, after the banner.
Lines refused(Lines after) {
    // A mistyped option is reported before the banner, so those cases list their error line
    // directly and do not go through here.
    after.insert(after.begin(), kBanner);
    return after;
}

// The usual output of a successful area render of a chunk-file world,
// with the given lines before "Job complete.".
Lines areaRender(const char* size, const char* terrain, Lines beforeEnd = {}) {
    // There is no "Scanning world..." or "Min: ... Max: ..." line, since the area is given and
    // need not be searched for. A region world prints its format line as well, so its cases write
    // out their own list.
    Lines l = {kBanner, size, terrain, "Loading all chunks..", "Optimizing terrain...", "Drawing map..."};
    // The extra lines land after "Drawing map..." and before "Writing to file...", which is where
    // the warning about unread chunks is expected.
    l.insert(l.end(), beforeEnd.begin(), beforeEnd.end());
    l.push_back("Writing to file...");
    l.push_back("Job complete.");
    return l;
}

// Both ends belong to the area, so 0 0 to 0 0 is one chunk. The scan's "Max" is one past the last
// chunk instead: the same chunk gives Min (0|0) Max (1|1).
const Lines kOneChunkArea = {"-from", "0", "0", "-to", "0", "0"};

Lines withArea(const Lines& area, Lines args) {
    // The area goes in front, so the world path stays the last argument when the caller put it
    // last.
    args.insert(args.begin(), area.begin(), area.end());
    return args;
}

const std::vector<RunCase>& runCases() {
    static const std::vector<RunCase> cases = {
        // ---- options
        {"MistypedOption",
         [](const std::string& b) {
             chunkWorld(b + "/w", {{0, 0}});
             return Lines{"-nigth", b + "/w"};
         },
         1,
         {"Error: Unknown option '-nigth'. Run vorlith without arguments for the list of options."},
         false,
         {},
         ""},
        {"MistypedOptionAfterTheWorld",
         [](const std::string& b) {
             chunkWorld(b + "/w", {{0, 0}});
             return Lines{b + "/w", "-from", "0", "0", "-to", "0", "0", "--night"};
         },
         1,
         {"Error: Unknown option '--night'. Run vorlith without arguments for the list of options."},
         false,
         {},
         ""},
        {"WorldNamedLikeAnOption",
         [](const std::string& b) {
             chunkWorld(b + "/run/-w", {{0, 0}});
             return withArea(kOneChunkArea, {"-w"});
         },
         0,
         areaRender("Image dimensions are 74x298, 32bpp, 0.08MiB", "Terrain takes up 0.28MiB"),
         false,
         {"-w", "output.png"},
         ""},
        {"NegativeNumbersAsValues",
         [](const std::string& b) {
             chunkWorld(b + "/w", {{-5, -3}});
             return Lines{"-from", "-5", "-3", "-to", "-5", "-3", "-noise", "-1", b + "/w"};
         },
         0,
         areaRender("Image dimensions are 74x298, 32bpp, 0.08MiB", "Terrain takes up 0.28MiB"),
         false,
         {"output.png"},
         ""},
        // ---- the Anvil format
        {"AnvilWorld",
         [](const std::string& b) {
             return Lines{anvilWorld(b + "/w", {{0, 0}, {-1, 0}}).dir()};
         },
         0,
         {kBanner, "Anvil world format detected.", "Scanning world...", "Min: (-1|0) Max: (1|1)",
          // The terrain stores the levels up to the pillar's top from the start:
          // the chunks read before the render reach them.
          "Image dimensions are 106x570, 32bpp, 0.23MiB", "Terrain takes up 0.61MiB", "Loading all chunks..",
          "Optimizing terrain...", "Drawing map...", "Writing to file...", "Job complete."},
         false,
         {"output.png"},
         ""},
        {"AnvilNether",
         [](const std::string& b) {
             wb::World w = regionWorld(b + "/w", {{0, 0}});
             anvilWorld(w.subworld("DIM-1"), {{2, 3}});
             return Lines{"-hell", w.dir()};
         },
         0,
         {kBanner, "Anvil world format detected.", "Scanning world...", "Min: (2|3) Max: (3|4)",
          "Image dimensions are 74x554, 32bpp, 0.16MiB", "Terrain takes up 0.46MiB", "Loading all chunks..",
          "Optimizing terrain...", "Drawing map...", "Writing to file...", "Job complete."},
         false,
         {"output.png"},
         ""},
        {"McRegionOverworldBesideAnAnvilNether",
         [](const std::string& b) {
             wb::World w = regionWorld(b + "/w", {{0, 0}});
             anvilWorld(w.subworld("DIM-1"), {{2, 3}});
             return Lines{w.dir()};
         },
         0,
         {kBanner, "McRegion world format detected.", "Scanning world...", "Min: (0|0) Max: (1|1)",
          "Image dimensions are 74x298, 32bpp, 0.08MiB", "Terrain takes up 0.28MiB", "Loading all chunks..",
          "Optimizing terrain...", "Drawing map...", "Writing to file...", "Job complete."},
         false,
         {"output.png"},
         ""},
        {"ConvertedWorldDrawsItsAnvilFiles",
         [](const std::string& b) {
             wb::World w = convertedWorld(b + "/w");
             // A McRegion file far away must not widen the map.
             w.addRegionChunk(ground(-1280, 1280));
             w.flushRegions();
             return Lines{w.dir()};
         },
         0,
         {kBanner, "Anvil world format detected.", "Scanning world...", leftBehindNote(2),
          "Min: (0|0) Max: (1|1)", "Image dimensions are 74x554, 32bpp, 0.16MiB", "Terrain takes up 0.46MiB",
          "Loading all chunks..", "Optimizing terrain...", "Drawing map...", "Writing to file...",
          "Job complete."},
         false,
         {"output.png"},
         ""},
        {"ConvertedWorldArea",
         [](const std::string& b) { return withArea(kOneChunkArea, {convertedWorld(b + "/w").dir()}); },
         0,
         {kBanner, "Anvil world format detected.", leftBehindNote(1),
          "Image dimensions are 74x554, 32bpp, 0.16MiB", "Terrain takes up 0.46MiB", "Loading all chunks..",
          "Optimizing terrain...", "Drawing map...", "Writing to file...", "Job complete."},
         false,
         {"output.png"},
         ""},
        {"AnvilFilesAloneSetTheBounds",
         [](const std::string& b) {
             // The McRegion chunk at (0, 0) is left behind by the far Anvil one.
             wb::World w = regionWorld(b + "/w", {{0, 0}});
             anvilWorld(w, {{-1280, 1280}});
             return Lines{w.dir()};
         },
         0,
         {kBanner, "Anvil world format detected.", "Scanning world...", leftBehindNote(1),
          "Min: (-1280|1280) Max: (-1279|1281)", "Image dimensions are 74x554, 32bpp, 0.16MiB",
          "Terrain takes up 0.46MiB", "Loading all chunks..", "Optimizing terrain...", "Drawing map...",
          "Writing to file...", "Job complete."},
         false,
         {"output.png"},
         ""},
        // ---- paths that are no world
        {"WorldMissing",
         [](const std::string& b) { return Lines{b + "/none"}; },
         1,
         refused({kNoWorld, "'<base>/none' does not exist."}),
         false,
         {},
         ""},
        {"WorldIsAFile",
         [](const std::string& b) {
             wb::writeFile(b + "/level.dat", {1});
             return Lines{b + "/level.dat"};
         },
         1,
         refused({kNoWorld, "'<base>/level.dat' is not a directory."}),
         false,
         {},
         ""},
        {"WorldWithoutLevelDat",
         [](const std::string& b) {
             wb::makeDirs(b + "/w/region");
             return Lines{b + "/w"};
         },
         1,
         refused({kNoWorld, "'<base>/w' has no level.dat."}),
         false,
         {},
         ""},
        {"RegionFolderGiven",
         [](const std::string& b) {
             return Lines{regionWorld(b + "/w", {{0, 0}}).dir() + "/region/"};
         },
         1,
         refused({kNoWorld,
                  "'<base>/w/region/' is the region folder of a world; give the world folder '<base>/w' "
                  "instead."}),
         false,
         {},
         ""},
        {"NetherFolderGiven",
         [](const std::string& b) {
             wb::World w = chunkWorld(b + "/w", {{0, 0}});
             w.subworld("DIM-1").writeChunkFile(ground(0, 0));
             return Lines{w.dir() + "/DIM-1"};
         },
         1,
         refused({kNoWorld,
                  "'<base>/w/DIM-1' is a dimension folder of a world; give the world folder '<base>/w' "
                  "with -hell instead."}),
         false,
         {},
         ""},
        {"EndRegionFolderGiven",
         [](const std::string& b) {
             wb::World w = chunkWorld(b + "/w", {{0, 0}});
             wb::World end = w.subworld("DIM1");
             end.addRegionChunk(ground(0, 0));
             end.flushRegions();
             return Lines{end.dir() + "/region"};
         },
         1,
         refused({kNoWorld,
                  "'<base>/w/DIM1/region' is the region folder of a world's dimension; give the world "
                  "folder '<base>/w' with -end instead."}),
         false,
         {},
         ""},
        // ---- outputs that cannot be written
        {"SplitOntoAFile",
         [](const std::string& b) {
             wb::writeFile(b + "/run/afile", {'k', 'e', 'e', 'p'});
             return withArea(kOneChunkArea, {"-split", "afile", chunkWorld(b + "/w", {{0, 0}}).dir()});
         },
         1,
         {"Error: Cannot write tiles to 'afile'.", "afile: Not a directory"},
         true,
         {"afile"},
         ""},
        {"SplitIntoAMissingFolder",
         [](const std::string& b) {
             return withArea(kOneChunkArea, {"-split", "nodir/tiles", chunkWorld(b + "/w", {{0, 0}}).dir()});
         },
         1,
         {"Error: 'nodir/tiles' does not exist.", "nodir/tiles: No such file or directory"},
         true,
         {},
         ""},
        {"SplitIntoAReadOnlyFolder",
         [](const std::string& b) {
             wb::makeDirs(b + "/run/ro");
             return withArea(kOneChunkArea, {"-split", "ro/tiles", chunkWorld(b + "/w", {{0, 0}}).dir()});
         },
         1,
         {"Error: Cannot write tiles to 'ro/tiles'.", "ro/tiles: Read-only file system"},
         true,
         {"ro"},
         "ro"},
        {"SplitIntoAReadOnlyTileFolder",
         [](const std::string& b) {
             wb::makeDirs(b + "/run/ro");
             return withArea(kOneChunkArea, {"-split", "ro", chunkWorld(b + "/w", {{0, 0}}).dir()});
         },
         1,
         {"Error: Cannot write tiles to 'ro'.", "ro: Read-only file system"},
         true,
         {"ro"},
         "ro"},
        {"FileIsADirectory",
         [](const std::string& b) {
             wb::makeDirs(b + "/run/adir");
             return withArea(kOneChunkArea, {"-file", "adir", chunkWorld(b + "/w", {{0, 0}}).dir()});
         },
         1,
         {"Error opening 'adir' for writing.", "adir: Is a directory"},
         true,
         {"adir"},
         ""},
        {"FileInAReadOnlyFolder",
         [](const std::string& b) {
             wb::makeDirs(b + "/run/ro");
             return withArea(kOneChunkArea, {"-file", "ro/map.png", chunkWorld(b + "/w", {{0, 0}}).dir()});
         },
         1,
         {"Error opening 'ro/map.png' for writing.", "ro/map.png: Read-only file system"},
         true,
         {"ro"},
         "ro"},
        // ---- nothing to render
        {"RegionWorldWithoutChunks",
         [](const std::string& b) {
             wb::World w(b + "/w");
             wb::makeDirs(w.dir() + "/region");
             return Lines{w.dir()};
         },
         1,
         refused({"McRegion world format detected.", "Scanning world...",
                  "Nothing to render: the world has no chunks."}),
         false,
         {},
         ""},
        {"ChunkWorldWithoutChunks",
         [](const std::string& b) {
             wb::World w(b + "/w");
             wb::makeDirs(w.dir() + "/0/0");
             return Lines{w.dir()};
         },
         1,
         refused({"Scanning world...", "Nothing to render: the world has no chunks."}),
         false,
         {},
         ""},
        {"WorldWithOnlyLevelDat",
         [](const std::string& b) { return Lines{wb::World(b + "/w").dir()}; },
         1,
         refused({"Nothing to render: the world has no chunks."}),
         false,
         {},
         ""},
        {"AreaBesideAChunkWorld",
         [](const std::string& b) {
             // Chunk (0, 0) lies in the border the loader adds around the
             // area, which is not drawn.
             return Lines{
                 "-from", "1", "1", "-to", "40", "40", chunkWorld(b + "/w", {{0, 0}, {41, 0}}).dir()};
         },
         1,
         refused({"Nothing to render: no chunk of the world lies in the area."}),
         false,
         {},
         ""},
        {"AreaBesideARegionWorld",
         [](const std::string& b) {
             return Lines{"-from",
                          "-1000",
                          "-1000",
                          "-to",
                          "-1",
                          "1000",
                          regionWorld(b + "/w", {{0, 0}, {0, 5}}).dir()};
         },
         1,
         refused({"McRegion world format detected.",
                  "Nothing to render: no chunk of the world lies in the area."}),
         false,
         {},
         ""},
        // ---- chunks that cannot be read
        {"DamagedChunkFilesAreCounted",
         [](const std::string& b) {
             wb::World w = chunkWorld(b + "/w", {{0, 0}, {2, 2}});
             damagedChunkFile(w, 1, 0);
             damagedChunkFile(w, 0, 1);
             damagedChunkFile(w, 5, 5);  // outside the area: not counted
             return Lines{"-from", "0", "0", "-to", "2", "2", w.dir()};
         },
         0,
         areaRender("Image dimensions are 202x362, 32bpp, 0.28MiB", "Terrain takes up 0.78MiB",
                    {unreadWarning(2, "<base>/w/1/0/c.1.0.dat")}),
         false,
         {"output.png"},
         ""},
        {"CaveOverlayCountsEachChunkOnce",
         [](const std::string& b) {
             wb::World w = chunkWorld(b + "/w", {{0, 0}, {2, 2}});
             damagedChunkFile(w, 1, 0);
             damagedChunkFile(w, 0, 1);
             return Lines{"-blendcave", "-from", "0", "0", "-to", "2", "2", w.dir()};
         },
         0,
         {"Creating cave overlay...", unreadWarning(2, "<base>/w/1/0/c.1.0.dat"), "Job complete."},
         true,
         {"output.png"},
         ""},
        {"TruncatedRegionFile",
         [](const std::string& b) {
             wb::World w = regionWorld(b + "/w", {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
             // The table and the first record stay; three records are cut off.
             const Bytes whole = wb::readFile(w.regionPath(0, 0));
             wb::writeFile(w.regionPath(0, 0), Bytes(whole.begin(), whole.begin() + 3 * 4096));
             return Lines{w.dir()};
         },
         0,
         {"Min: (0|0) Max: (4|1)", "Loading all chunks..",
          "Error reading chunk size from region file <base>/w/region/r.0.0.mcr",
          "Error seeking to chunk in region file <base>/w/region/r.0.0.mcr",
          "Error seeking to chunk in region file <base>/w/region/r.0.0.mcr", "Drawing map...",
          unreadWarning(3, "<base>/w/region/r.0.0.mcr"), "Writing to file...", "Job complete."},
         true,
         {"output.png"},
         ""},
        {"DamageOutsideTheAreaIsReportedNotCounted",
         [](const std::string& b) {
             wb::World w = regionWorld(b + "/w", {{0, 0}, {5, 0}});
             // Record of chunk (5, 0), the second in the file: garbage.
             Bytes file = wb::readFile(w.regionPath(0, 0));
             std::fill(file.begin() + 3 * 4096 + 5, file.begin() + 3 * 4096 + 40, 0x5A);
             wb::writeFile(w.regionPath(0, 0), file);
             return withArea(kOneChunkArea, {w.dir()});
         },
         0,
         {kBanner, "McRegion world format detected.", "Image dimensions are 74x298, 32bpp, 0.08MiB",
          "Terrain takes up 0.28MiB", "Loading all chunks..",
          "Error decompressing chunk from <base>/w/region/r.0.0.mcr", "Optimizing terrain...",
          "Drawing map...", "Writing to file...", "Job complete."},
         false,
         {"output.png"},
         ""},
    };
    return cases;
}

// Whether want appears in got in order, other lines between.
bool inOrder(const Lines& got, const Lines& want) {
    // The index of the next wanted line. One output line can satisfy one wanted line at most, so
    // the two equal "Error seeking" lines of TruncatedRegionFile need two such lines in the
    // output. An empty want matches anything.
    size_t i = 0;
    for (const std::string& line : got)
        if (i < want.size() && line == want[i]) ++i;
    return i == want.size();
}

size_t countStartingWith(const Lines& lines, const std::string& start) {
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        // A line shorter than start compares as different; compare does not throw here because
        // position 0 is valid even in an empty string.
        return l.compare(0, start.size(), start) == 0;
    }));
}

class TrustMessages : public ::testing::TestWithParam<RunCase> {};

TEST_P(TrustMessages, RunSaysWhatHappened) {
    const RunCase& c = GetParam();
    const std::string base = wb::tempDir("trust");
    const std::string cwd = base + "/run";
    // Must come before the setup, which may put files or a world into this folder.
    wb::makeDirs(cwd);
    const Lines args = c.setup(base);
    // Taken after the setup and before the run, so it lists just what the case itself put there.
    const std::vector<std::string> before = tu::listDir(cwd);
    std::vector<Bytes> contents;
    // One slot for each name, folders included, to keep the indexes of contents and before in
    // step. The slot of a folder is not used later.
    for (const std::string& name : before) contents.push_back(wb::readFile(cwd + "/" + name));

    tu::RunLimits limits;
    limits.timeoutSeconds = kTimeout;
    // An empty string means no mount. The pointer is read without a check, so a case must give ""
    // and not a null pointer.
    if (*c.readOnly != '\0') limits.readOnlyDir = cwd + "/" + c.readOnly;
    const tu::RunResult r = tu::runVorlithLimited(args, cwd, limits);
    // Some systems do not let the test mount anything. Only a case that asked for a mount may be
    // skipped; for another case this exit code is a failure like any other.
    if (r.exitCode == tu::kMountFailed && *c.readOnly != '\0')
        GTEST_SKIP() << "no read-only mount allowed here";

    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    // The temporary directory differs between runs, so its path is replaced by "<base>" before the
    // comparison.
    const Lines lines = tu::outputLines(r.out, base, "<base>");
    if (c.someLines)
        EXPECT_TRUE(inOrder(lines, c.lines)) << r.out;
    else
        EXPECT_EQ(lines, c.lines) << r.out;
    // A warning is printed once; "Job complete." only for a run that succeeded.
    EXPECT_EQ(countStartingWith(lines, "Warning:"), countStartingWith(c.lines, "Warning:")) << r.out;
    // The expected count is tied to the exit code, so a failed run that still claims to be
    // complete is caught even if its case does not list the line.
    EXPECT_EQ(countStartingWith(lines, "Job complete."), c.exitCode == 0 ? 1u : 0u) << r.out;
    // All messages are expected on standard output, errors included.
    EXPECT_TRUE(r.err.empty()) << r.err;

    // A failed run must leave no output.png or half-written file behind; its list holds only what
    // the setup made.
    EXPECT_EQ(tu::listDir(cwd), c.left);
    // What was there before is left as it was.
    for (size_t i = 0; i < before.size(); ++i) {
        struct stat st;
        // Folders are passed over, and a file that has vanished was already reported by the
        // comparison of the listings.
        if (stat((cwd + "/" + before[i]).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            EXPECT_EQ(wb::readFile(cwd + "/" + before[i]), contents[i]) << before[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, TrustMessages, ::testing::ValuesIn(runCases()),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             // Gives names such as
                             // Runs/TrustMessages.RunSaysWhatHappened/AnvilWorld in place of
                             // numbers, so a case can be picked with a filter and keeps its name
                             // when others are added before it.
                             return std::string(info.param.name);
                         });

}  // namespace
