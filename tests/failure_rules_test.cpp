// The rules behind the failure messages, each on its own: which region
// files are read, which arguments are mistyped options, why a path is no
// world, and why an output cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/settings.h"
#include "base/output_target.h"
#include "testutil.h"
#include "world/world_scan.h"
#include "worldbuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Which names in a region folder are read as McRegion, counted as Anvil,
// or passed over.
TEST(RegionNames, OnlyMcRegionNamesAreRead) {
    struct Case {
        const char* name;
        RegionFileKind kind;
    };
    const Case cases[] = {
        {"r.0.0.mcr", RegionFileKind::kMcRegion},
        {"r.-3.12.mcr", RegionFileKind::kMcRegion},
        {"r.0.0.data", RegionFileKind::kMcRegion},
        {"r.0.0.mca", RegionFileKind::kAnvil},
        {"r.-1.-1.mca", RegionFileKind::kAnvil},
        {"r.0.0", RegionFileKind::kOther},
        {"r.0.0.mcr.bak", RegionFileKind::kOther},
        {"r.0.0.mca.tmp", RegionFileKind::kOther},
        {"c.0.0.mcr", RegionFileKind::kOther},
        {"R.0.0.mcr", RegionFileKind::kOther},
        {"r.0.0.MCR", RegionFileKind::kOther},
        {"level.dat", RegionFileKind::kOther},
        {"", RegionFileKind::kOther},
    };
    for (const Case& c : cases) EXPECT_EQ(regionFileKind(c.name), c.kind) << c.name;
}

TEST(RegionNames, FolderCountsBothKinds) {
    wb::World w(wb::tempDir("regioncount") + "/w");
    w.addRegionChunk(wb::Chunk(0, 0));
    w.addRegionChunk(wb::Chunk(40, 0));
    w.flushRegions();
    wb::writeFile(w.dir() + "/region/r.0.0.mca", Bytes(8192, 0));
    wb::writeFile(w.dir() + "/region/r.0.0.mcr.bak", {1});
    wb::makeDirs(w.dir() + "/region/r.5.5.mca");  // a directory is no file
    const RegionFolder count = countRegionFiles(w.dir().c_str());
    EXPECT_EQ(count.mcRegion, 2);
    EXPECT_EQ(count.anvil, 1);
    const RegionFolder none = countRegionFiles((w.dir() + "/missing").c_str());
    EXPECT_EQ(none.mcRegion + none.anvil, 0);
}

// Which arguments are refused as mistyped options, and that options with
// values (negative numbers among them) are not.
TEST(OptionCheck, UnknownOptionsAreRefusedExistingPathsAreWorlds) {
    const std::string base = wb::tempDir("optcheck");
    wb::makeDirs(base + "/-world");
    const std::string dashed = base + "/-world";
    struct Case {
        Lines args;
        ParseResult result;
        const char* world;  // the world path of a parse that goes on
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"-nigth", "W"},
         ParseResult::Failed,
         nullptr,
         "Error: Unknown option '-nigth'. Run vorlith without arguments for the list of options.\n"},
        {{"-", "W"},
         ParseResult::Failed,
         nullptr,
         "Error: Unknown option '-'. Run vorlith without arguments for the list of options.\n"},
        {{"-nigth", "1"},
         ParseResult::Failed,
         nullptr,  // not the legacy form WORLD MODE
         "Error: Unknown option '-nigth'. Run vorlith without arguments for the list of options.\n"},
        {{"-from", "-5", "-3", "-to", "-1", "-2", "W"}, ParseResult::Run, "W", ""},
        {{"-noise", "-4", "-min", "-3", "W"}, ParseResult::Run, "W", ""},
        {{"-marker", "r", "-15", "-240", "W"}, ParseResult::Run, "W", ""},
        {{"-file", "-out.png", "W"}, ParseResult::Run, "W", ""},
        {{"-night", dashed}, ParseResult::Run, "", ""},  // "" : the dashed world
        {{dashed, "2"}, ParseResult::Run, "", ""},       // legacy form with a dashed world
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        SCOPED_TRACE(label);
        std::vector<std::string> store = c.args;
        store.insert(store.begin(), "vorlith");
        std::vector<char*> argv;
        for (std::string& a : store) argv.push_back(&a[0]);
        ParseResult result = ParseResult::Run;
        const std::string out =
            tu::capture([&] { result = parseArguments(int(argv.size()), argv.data(), g_Settings); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out, c.out);
        if (c.world != nullptr) {
            ASSERT_NE(g_Settings.worldPath, nullptr);
            EXPECT_EQ(std::string(g_Settings.worldPath), *c.world ? std::string(c.world) : dashed);
        }
    }
    g_Settings = Settings{};
}

// The line after "Given path does not contain an alpha/beta world.".
TEST(WorldPath, WhyAPathIsNoWorld) {
    const std::string base = wb::tempDir("whynot");
    wb::World w(base + "/w");
    w.writeChunkFile(wb::Chunk(0, 0));  // makes w/0/0
    wb::makeDirs(w.dir() + "/region");
    wb::makeDirs(w.dir() + "/DIM-1/region");
    wb::makeDirs(w.dir() + "/DIM1");
    wb::makeDirs(base + "/plain/region");
    wb::makeDirs(base + "/plain/DIM-1");
    wb::writeFile(base + "/file", {1});
    const std::string W = w.dir();
    struct Case {
        std::string path, line;
    };
    const std::vector<Case> cases = {
        {base + "/none", "'" + base + "/none' does not exist."},
        {base + "/file", "'" + base + "/file' is not a directory."},
        {base + "/file/", "'" + base + "/file/' is not a directory."},
        {base + "/file/w", "'" + base + "/file/w' does not exist."},
        {base + "/plain", "'" + base + "/plain' has no level.dat."},
        // Folders named like a world's, in a folder that is no world.
        {base + "/plain/region", "'" + base + "/plain/region' has no level.dat."},
        {base + "/plain/DIM-1", "'" + base + "/plain/DIM-1' has no level.dat."},
        {W + "/region",
         "'" + W + "/region' is the region folder of a world; give the world folder '" + W + "' instead."},
        {W + "/region//",
         "'" + W + "/region//' is the region folder of a world; give the world folder '" + W + "' instead."},
        {W + "/DIM-1", "'" + W + "/DIM-1' is a dimension folder of a world; give the world folder '" + W +
                           "' with -hell instead."},
        {W + "/DIM1/", "'" + W + "/DIM1/' is a dimension folder of a world; give the world folder '" + W +
                           "' with -end instead."},
        {W + "/DIM-1/region",
         "'" + W +
             "/DIM-1/region' is the region folder of a world's dimension; give the world "
             "folder '" +
             W + "' with -hell instead."},
        {W + "/0", "'" + W + "/0' has no level.dat."},
    };
    for (const Case& c : cases) EXPECT_EQ(whyNoWorld(c.path.c_str()), c.line) << c.path;
}

// What the output checks say, for the cases that need no special file
// system (the read-only folders are in the runs above).
TEST(OutputTarget, ProblemsNameThePathAndTheReason) {
    const std::string base = wb::tempDir("target");
    wb::makeDirs(base + "/dir");
    wb::writeFile(base + "/file", {1});
    const std::string D = base + "/dir", F = base + "/file";
    struct Case {
        bool tiles;
        std::string path;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {true, D, {}},
        {true, D + "/new", {}},
        {true, F, {"Error: Cannot write tiles to '" + F + "'.", F + ": Not a directory"}},
        {true, F + "/new", {"Error: Cannot write tiles to '" + F + "/new'.", F + "/new: Not a directory"}},
        {true, D + "/a/b", {"Error: '" + D + "/a/b' does not exist.", D + "/a/b: No such file or directory"}},
        {false, D + "/map.png", {}},
        {false, F, {}},  // an earlier picture is replaced
        {false, "/dev/null", {}},
        {false, D, {"Error opening '" + D + "' for writing.", D + ": Is a directory"}},
        {false, D + "/", {"Error opening '" + D + "/' for writing.", D + "/: Is a directory"}},
        {false,
         D + "/a/map.png",
         {"Error opening '" + D + "/a/map.png' for writing.", D + "/a/map.png: No such file or directory"}},
        {false,
         F + "/map.png",
         {"Error opening '" + F + "/map.png' for writing.", F + "/map.png: Not a directory"}},
    };
    for (const Case& c : cases) {
        const Lines got = c.tiles ? tileDirectoryProblem(c.path.c_str()) : outputFileProblem(c.path.c_str());
        EXPECT_EQ(got, c.lines) << (c.tiles ? "-split " : "-file ") << c.path;
    }
    // Nothing was created by asking.
    EXPECT_EQ(tu::listDir(D), Lines{});
}

}  // namespace
