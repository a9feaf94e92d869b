// Command line: usage text, option errors, legacy forms, markers, colour
// dumps and the world checks of the driver, run as a child process; plus
// in-process checks of the parse results that are not visible from outside.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/settings.h"
#include "colors/biome_state.h"
#include "colors/colors.h"
#include "testutil.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

// Runs the renderer as a child process in temporary directories and compares its exit code and
// printed text with what is expected, then calls the parser in this process to look at the
// settings it leaves. The child tests build small worlds on disk first and, where pictures or
// colour tables matter, compare the files the runs wrote. The in-process tests go through parse(),
// which resets the shared g_Settings, captures what is printed and returns a copy. Results read
// from g_Settings must therefore be checked before the next parse, and the expected texts here
// must change together with the program's own.
const char* const kBanner = "vorlith 2.2 by Orvel\n";

// The usage text with the program name filled in.
std::string usageFor(const std::string& self) {
    // Each '@' stands for the program name, so the text can have no '@' of its own. The child's
    // name depends on how it was started and cannot be written down here.
    std::string t =
        "\n"
        "vorlith by Orvel - an isometric minecraft map rendering tool. Version 2.2\n"
        "\n"
        "Usage: @ [-from X Z -to X Z] [-night] [-cave] [-noise VAL] [...] WORLDPATH\n"
        "\n"
        "  -from X Z     sets the coordinate of the chunk to start rendering at\n"
        "  -to X Z       sets the coordinate of the chunk to end rendering at\n"
        "                Note: Currently you need both -from and -to to define\n"
        "                bounds, otherwise the entire world will be rendered.\n"
        "  -cave         renders a map of all caves that have been explored by players\n"
        "  -blendcave    overlay caves over normal map; doesn't work with incremental\n"
        "                rendering (some parts will be hidden)\n"
        "  -night        renders the world at night using blocklight (torches)\n"
        "  -skylight     use skylight when rendering map (shadows below trees etc.)\n"
        "                hint: using this with -night makes a difference\n"
        "  -noise VAL    adds some noise to certain blocks, reasonable values are 0-20\n"
        "  -height VAL   maximum height at which blocks will be rendered (1-128)\n"
        "  -min/max VAL  minimum/maximum Y index (height) of blocks to render (0-127)\n"
        "  -file NAME    sets the output filename to 'NAME'; default is output.png\n"
        "  -mem VAL      sets the amount of memory (in MiB) used for rendering. vorlith\n"
        "                will use incremental rendering or disk caching to stick to\n"
        "                this limit. Default is 1800.\n"
        "  -colors NAME  loads user defined colors from file 'NAME'\n"
        "  -dumpcolors   creates a file which contains the default colors being used\n"
        "                for rendering. Can be used to modify them and then use -colors\n"
        "  -north -east -south -west\n"
        "                controls which direction will point to the *top left* corner\n"
        "                it only makes sense to pass one of them; East is default\n"
        "  -blendall     always use blending mode for blocks\n"
        "  -hell         render the hell/nether dimension of the given world\n"
        "  -end          render the end dimension of the given world\n"
        "  -serverhell   force cropping of blocks at the top (use for nether servers)\n"
        "  -texture PATH extract colors from a texture atlas (terrain.png), the game's\n"
        "                jar or a resource pack (zip or folder); given again, a later\n"
        "                one overrides an earlier one\n"
        "  -biomes       apply biome colors to grass/leaves; requires that you run\n"
        "                Tamsk's biome extractor first on your world\n"
        "  -biomecolors PATH  load grasscolor.png and foliagecolor.png from 'PATH', or\n"
        "                the colour maps of a jar or resource pack\n"
        "  -info NAME    Write information about map to file 'NAME' You can choose the\n"
        "                format by using file extensions .xml, .json or .txt (default)\n"
        "  -split PATH   create tiled output (128x128 to 4096x4096) in given PATH\n"
        "  -marker c x z place marker at x z with color c (r g b w)\n"
        "  -3            draws levels 3 pixels apart instead of 2 (a taller map)\n"
        "  -infoonly     with -info: writes only the information file, no picture\n"
        "  -webmap PATH  create a zoomable web map (index.html and tiles) in given PATH\n"
        "                without -file no picture file is written; with -file NAME\n"
        "                the page links the picture\n"
        "  -h, --help    prints this text\n"
        "  --version     prints the version of vorlith\n"
        "                Also taken: -caves and -underground for -cave, -blendcaves\n"
        "                for -blendcave, -nether and -slip for -hell, -dither for\n"
        "                -noise, -help and -? for -h; -png is ignored.\n"
        "\n"
        "    WORLDPATH is the path of the desired alpha/beta world.\n"
        "\n"
        "Examples:\n"
        "\n"
        "@ %APPDATA%\\.minecraft\\saves\\World1\n"
        "  - This would render your entire singleplayer world in slot 1\n"
        "@ -night -from -10 -10 -to 10 10 %APPDATA%\\.minecraft\\saves\\World1\n"
        "  - This would render the same world but at night, and only\n"
        "    from chunk (-10 -10) to chunk (10 10)\n";
    std::string out;
    // Copies character by character, so a name that itself holds an '@' is inserted once and not
    // expanded again.
    for (char c : t) {
        if (c == '@')
            out += self;
        else
            out += c;
    }
    return out;
}

// The program name as the usage text shows it (argv[0] of the child).
std::string selfName(const std::string& usageOutput) {
    // Must match the opening of the text in usageFor up to the program name, version included. If
    // the two drift apart, selfName returns an empty name and the usage tests fail.
    const std::string head =
        "\nvorlith by Orvel - an isometric minecraft map rendering tool. "
        "Version 2.2\n\nUsage: ";
    // Output shorter than the head compares unequal too, so an error line or empty output gives ""
    // and the substr below is not reached.
    if (usageOutput.compare(0, head.size(), head) != 0) return "";
    // The name ends where the synopsis begins. Searching from the end of the head leaves a path
    // with spaces in it whole, as long as it does not contain " [-from" itself.
    const size_t end = usageOutput.find(" [-from", head.size());
    return end == std::string::npos ? "" : usageOutput.substr(head.size(), end - head.size());
}

// Takes the name out of the output and puts it back into the expected text, so the whole usage
// text is compared, not just its opening. The output goes to the failure message because an empty
// name says nothing about what was printed instead.
TEST(Cli, NoArgumentPrintsUsageAndFails) {
    const tu::RunResult r = tu::runVorlith({}, wb::tempDir("cli-noarg"));
    EXPECT_EQ(r.exitCode, 1);
    const std::string self = selfName(r.out);
    ASSERT_FALSE(self.empty()) << r.out;
    EXPECT_EQ(r.out, usageFor(self));
}

// The arguments are read from left to right and the first one that ends the parse decides: help
// placed before the incomplete -from wins with exit code 0, and behind it the error wins with 1.
TEST(Cli, HelpOptionsPrintUsageAndSucceedBeforeMalformedOption) {
    const std::string cwd = wb::tempDir("cli-help");
    for (const char* opt : {"-help", "-h", "-?", "--help"}) {
        const tu::RunResult r = tu::runVorlith({"-night", opt, "-from", "1"}, cwd);
        EXPECT_EQ(r.exitCode, 0) << opt;
        EXPECT_EQ(r.out, usageFor(selfName(r.out))) << opt;
    }
    // A malformed option before -help is reported instead.
    const tu::RunResult r = tu::runVorlith({"-from", "1", "-help"}, cwd);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Error: -from needs two integer arguments, ie: -from -10 5\n");
}

// --version prints the build's version, wherever it stands, and nothing else.
TEST(Cli, VersionPrintsTheBuildsVersion) {
    // VORLITH_VERSION has to be defined by the build. An empty value or "unknown" fails the test
    // at once, since the comparison below would otherwise accept a build that does not know its
    // version.
    const std::string version = VORLITH_VERSION;
    ASSERT_NE(version, "unknown");
    ASSERT_FALSE(version.empty());
    const std::string cwd = wb::tempDir("cli-version");
    // The first element spells out its type so that the type of the braced list can be deduced;
    // the elements after it then convert to it. They put --version alone, before an incomplete
    // option and after a world path.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"-night", "--version", "-from", "1"}, {"W", "--version"}}) {
        const tu::RunResult r = tu::runVorlith(args, cwd);
        EXPECT_EQ(r.exitCode, 0) << args[0];
        EXPECT_EQ(r.out, "vorlith " + version + "\n") << args[0];
    }
    // The directory was new, so anything in it now would have been written by one of the three
    // runs.
    EXPECT_TRUE(tu::listDir(cwd).empty());
}

// Compares the full output with one line, which also shows that no banner comes before it: these
// errors end the parse before the driver prints anything. Several cases give no world at all, and
// the option error is still the one reported.
TEST(Cli, OptionErrorsPrintOneLineAndFail) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // Numbers must be whole integers with at most a leading minus: "1.5", "+5", "-" and "12a" are
    // each refused. An alias is named as it was typed, so -dither does not report -noise. With
    // three world paths the message names the first two, even with options between them.
    const std::vector<Case> cases = {
        {{"-from", "1", "W"}, "Error: -from needs two integer arguments, ie: -from -10 5\n"},
        {{"-from", "1", "x", "W"}, "Error: -from needs two integer arguments, ie: -from -10 5\n"},
        {{"-to", "3", "W"}, "Error: -to needs two integer arguments, ie: -to -5 20\n"},
        {{"-to"}, "Error: -to needs two integer arguments, ie: -to -5 20\n"},
        {{"-biomecolors"},
         "Error: -biomecolors needs path to grasscolor.png and foliagecolor.png, ie: -biomecolors "
         "./subdir\n"},
        {{"-noise", "x"}, "Error: -noise needs an integer argument, ie: -noise 10\n"},
        {{"-dither"}, "Error: -dither needs an integer argument, ie: -dither 10\n"},
        {{"-height", "1.5"}, "Error: -height needs an integer argument, ie: -height 100\n"},
        {{"-max", "+5"}, "Error: -max needs an integer argument, ie: -max 100\n"},
        {{"-min", "-"}, "Error: -min needs an integer argument, ie: -min 50\n"},
        {{"-mem", "0", "W"}, "Error: -mem needs a positive integer argument, ie: -mem 1000\n"},
        {{"-mem", "-3", "W"}, "Error: -mem needs a positive integer argument, ie: -mem 1000\n"},
        {{"-mem", "12a"}, "Error: -mem needs a positive integer argument, ie: -mem 1000\n"},
        {{"-file"}, "Error: -file needs one argument, ie: -file myworld.bmp\n"},
        {{"-colors"}, "Error: -colors needs one argument, ie: -colors colors.txt\n"},
        {{"-texture"}, "Error: -texture needs one argument, ie: -texture terrain.png\n"},
        {{"-night", "-info"}, "Error: -info needs one argument, ie: -info data.json\n"},
        {{"-split"}, "Error: -split needs a path argument, ie: -split tiles/\n"},
        {{"-webmap"}, "Error: -webmap needs a path argument, ie: -webmap map/\n"},
        {{"-webmap", "m", "-split", "t", "W"}, "Error: -webmap and -split cannot be used together.\n"},
        {{"-split", "t", "-night", "-webmap", "m", "W"},
         "Error: -webmap and -split cannot be used together.\n"},
        {{"-marker", "r", "1"},
         "Error: -marker needs a char and two integer arguments, ie: -marker r -15 240\n"},
        {{"-marker", "r", "x", "2"},
         "Error: -marker needs a char and two integer arguments, ie: -marker r -15 240\n"},
        {{"W1", "W2"}, "Error: two world paths given, 'W1' and 'W2'. Give one world.\n"},
        {{"-night", "W1", "-file", "a.png", "W2", "W3"},
         "Error: two world paths given, 'W1' and 'W2'. Give one world.\n"},
        // A number too many after an option is a world path too.
        {{"-noise", "5", "10", "W"}, "Error: two world paths given, '10' and 'W'. Give one world.\n"},
    };
    const std::string cwd = wb::tempDir("cli-errors");
    for (const Case& c : cases) {
        const tu::RunResult r = tu::runVorlith(c.args, cwd);
        EXPECT_EQ(r.exitCode, 1) << c.args[0];
        EXPECT_EQ(r.out, c.line) << c.args[0];
    }
}

// The driver's checks, each with the one line it prints after the banner.
TEST(Cli, WorldChecksPrintTheirLineAndFail) {
    // One directory for each state the driver tells apart: a world with a chunk file, one with a
    // region file, a directory without level.dat and a world without chunks. The runs only have to
    // fail, so a single chunk is enough.
    const std::string base = wb::tempDir("cli-world");
    const std::string world = base + "/world";
    wb::World w(world);
    wb::Chunk c(0, 0);
    c.fill(10, 1);
    w.writeChunkFile(c);
    const std::string region = base + "/regionworld";
    wb::World rw(region);
    rw.addRegionChunk(c);
    rw.flushRegions();
    const std::string plain = base + "/plain";
    wb::makeDirs(plain);
    const std::string empty = base + "/empty";
    // The object is not used again; constructing it is what puts level.dat on disk and sets this
    // world apart from the plain directory.
    wb::World ew(empty);  // level.dat and nothing else

    const std::string noWorld = "Error: Given path does not contain an alpha/beta world.\n";
    const std::string unknownFoo =
        "Error: Unknown option '-foo'. Run vorlith without arguments for the list of options.\n";
    const std::string noWorldGiven =
        "Error: No world given. Please add the path to your world to the command line.\n";
    struct Case {
        std::vector<std::string> args;
        std::string after;   // what follows the banner
        bool banner = true;  // false: the parse refused the run before it began
    };
    // Ranges are kept with an exclusive end. -max 63 is stored as 64, so -min 64 leaves no level,
    // just as -height 64 does. -from 5 5 -to 4 9 is stored with an x end of 5, equal to its start,
    // so it is empty although z has room. A -to of 2147483647 has no next int to serve as its end,
    // and the run is expected to stop with the same range error.
    const std::vector<Case> cases = {
        {{"-night"}, noWorldGiven},
        {{base + "/missing"}, noWorld + "'" + base + "/missing' does not exist.\n"},
        {{plain}, noWorld + "'" + plain + "' has no level.dat.\n"},
        {{"-foo"}, unknownFoo, false},
        {{world, "-foo"}, unknownFoo, false},
        {{"-noise", "5"}, noWorldGiven},  // not the legacy form WORLD MODE: -noise is an option
        {{"-hell", world}, "Error: This world does not have a hell world yet. Build a portal first!\n"},
        {{"-end", world}, "Error: This world does not have an end-world yet. Find an ender portal first!\n"},
        {{"-from", "0", "0", "-to", "0", "0", "-min", "64", "-max", "63", world},
         "Nothing to render: -min Y has to be < -max/-height Y\n"},
        {{"-min", "64", "-height", "64", "-from", "0", "0", "-to", "0", "0", world},
         "Nothing to render: -min Y has to be < -max/-height Y\n"},
        {{"-from", "5", "5", "-to", "4", "9", world}, "Nothing to render: -from X Z has to be <= -to X Z\n"},
        {{"-min", "64", "-max", "63", "-from", "0", "0", "-to", "0", "0", region},
         "McRegion world format detected.\nNothing to render: -min Y has to be < -max/-height Y\n"},
        {{empty}, "Nothing to render: the world has no chunks.\n"},
        {{"-biomes", "-from", "0", "0", "-to", "0", "0", world},
         "Error loading biome information. '" + world + "/biomes' does not exist.\n"},
        {{"-texture", base + "/none.png", world},
         "Error loading colors from " + base + "/none.png: File not found.\n"},
        {{"-from", "0", "0", "-to", "2147483647", "0", world},
         "Nothing to render: -from X Z has to be <= -to X Z\n"},
    };
    for (const Case& k : cases) {
        const tu::RunResult r = tu::runVorlith(k.args, base);
        EXPECT_EQ(r.exitCode, 1) << k.args[0];
        // The banner is printed by the driver after a successful parse, so its absence for -foo
        // shows that the option was refused earlier. The comparison is exact, so a second message
        // after the first check that fails would show up as well.
        EXPECT_EQ(r.out, (k.banner ? kBanner : std::string()) + k.after) << k.args[0];
    }
    // A missing nether is detected only after the level file test.
    const tu::RunResult r = tu::runVorlith({"-hell", plain}, base);
    EXPECT_EQ(r.out, kBanner + noWorld + "'" + plain + "' has no level.dat.\n");
}

// The path given is that of the parent world, and the program has to find DIM-1 or DIM1 below it
// by itself. The chunk is written to those two subworlds and not to the parent. -nether and -slip
// must lead to the same place as -hell.
TEST(Cli, NetherAndEndDirectoriesAreUsedWhenPresent) {
    const std::string base = wb::tempDir("cli-dims");
    const std::string world = base + "/world";
    wb::World w(world);
    wb::World nether = w.subworld("DIM-1");
    wb::Chunk c(0, 0);
    c.fill(10, 87);
    nether.writeChunkFile(c);
    wb::World end = w.subworld("DIM1");
    end.writeChunkFile(c);
    for (const char* dim : {"-hell", "-nether", "-slip", "-end"}) {
        const tu::RunResult r = tu::runVorlith({dim, "-from", "0", "0", "-to", "0", "0", world}, base);
        EXPECT_EQ(r.exitCode, 0) << dim << r.out;
        EXPECT_NE(r.out.find("Job complete.\n"), std::string::npos) << dim;
    }
}

TEST(Cli, DumpColorsWritesTheTableWithoutAWorld) {
    // The reference table is dumped from this process, so colours loaded by an earlier test must
    // be gone first. The child starts with its own defaults either way.
    tu::resetGlobals();
    const std::string cwd = wb::tempDir("cli-dump");
    const tu::RunResult r = tu::runVorlith({"-dumpcolors"}, cwd);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + "Colors written to defaultcolors.txt\n");
    const std::string reference = cwd + "/reference.txt";
    ASSERT_TRUE(dumpColorsToFile(reference.c_str()));
    const std::string dumped = tu::slurp(cwd + "/defaultcolors.txt");
    // Checked apart from the comparison, which two empty texts would also pass.
    EXPECT_FALSE(dumped.empty());
    EXPECT_EQ(dumped, tu::slurp(reference));
}

TEST(Cli, DumpColorsHoldsTheColorsFile) {
    tu::resetGlobals();
    const std::string cwd = wb::tempDir("cli-dumpfile");
    const std::string file = cwd + "/my colors.txt";
    // Writes the line "1 10 20 30 255 0" for block 1. The file name has a space in it, so the path
    // must reach the child as one argument.
    ASSERT_TRUE(wb::writeFile(
        file, {'1', ' ', '1', '0', ' ', '2', '0', ' ', '3', '0', ' ', '2', '5', '5', ' ', '0', '\n'}));
    const tu::RunResult r = tu::runVorlith({"-colors", file, "-dumpcolors"}, cwd);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + "Colors written to defaultcolors.txt\n");
    const std::string dumped = tu::slurp(cwd + "/defaultcolors.txt");
    char stone[64];
    // The row as the dump lays it out, with numbers padded to three places. Looking for it shows
    // that the file's values were taken, which the comparison with the reference further down
    // could not show if both sides had ignored the file.
    snprintf(stone, sizeof stone, "%3d  %3d %3d %3d  %3d  %3d\n", 1, 10, 20, 30, 255, 0);
    EXPECT_NE(dumped.find(stone), std::string::npos);
    // Loads the same file over the defaults in this process, so the reference holds the default
    // rows together with the changed one, as the child's table should.
    ASSERT_TRUE(loadColorsFromFile(file.c_str()));
    const std::string reference = cwd + "/reference.txt";
    ASSERT_TRUE(dumpColorsToFile(reference.c_str()));
    EXPECT_EQ(dumped, tu::slurp(reference));

    // A colour file that cannot be loaded ends the run with an error, although -dumpcolors needs
    // no world and could have written the defaults.
    const tu::RunResult missing = tu::runVorlith({"-colors", cwd + "/nope.txt", "-dumpcolors"}, cwd);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out,
              std::string(kBanner) + "Error loading colors from " + cwd + "/nope.txt: File not found.\n");
}

TEST(Cli, TooManyMarkersWarnsOnceAndAddsNothing) {
    std::vector<std::string> args;
    // 201 complete markers, one more than are kept. Their x runs from 0 to 200, so a marker's
    // index is also its x coordinate, which the checks on markers[199] rely on.
    for (int i = 0; i < 201; ++i) {
        args.push_back("-marker");
        args.push_back("r");
        args.push_back(std::to_string(i));
        args.push_back("5");
    }
    const tu::RunResult r = tu::runVorlith(args, wb::tempDir("cli-markers"));
    EXPECT_EQ(r.exitCode, 1);
    // The skipped marker's arguments do not become the world path.
    EXPECT_EQ(r.out, std::string("Too many markers, ignoring additional ones\n") + kBanner +
                         "Error: No world given. Please add the path to your world to the command "
                         "line.\n");

    tu::resetGlobals();
    // The strings must be complete before their addresses are taken below: growing this vector
    // later would move them and leave argv with dangling pointers.
    std::vector<std::string> store = {"vorlith"};
    store.insert(store.end(), args.begin(), args.end());
    store.push_back("-marker");  // a malformed 202nd: only the word is skipped
    store.push_back("W");
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(&s[0]);
    // Another name for the global settings, not a copy, so the checks through cl and through
    // g_Settings look at the same object.
    Settings& cl = g_Settings;
    // Starts as Failed, so the check for Run passes only if the parse really returned it.
    ParseResult result = ParseResult::Failed;
    const std::string out =
        tu::capture([&] { result = parseArguments(static_cast<int>(argv.size()), argv.data(), cl); });
    EXPECT_EQ(result, ParseResult::Run);
    EXPECT_EQ(cl.markers.size(), 200u);
    // The last marker kept has x 199 = 12 * 16 + 7, so it lies in chunk 12 at offset 7. The one at
    // x 200 was dropped.
    EXPECT_EQ(g_Settings.markers[199].chunkX, 12);
    EXPECT_EQ(g_Settings.markers[199].offsetX, 199 - 192);
    ASSERT_NE(cl.worldPath, nullptr);
    EXPECT_STREQ(cl.worldPath, "W");
    // Two lines, one for each surplus marker: the complete 201st and the malformed 202nd. The
    // limit is thus reported before the arguments of the 202nd are judged, or this would be the
    // error for a malformed -marker.
    EXPECT_EQ(out,
              "Too many markers, ignoring additional ones\n"
              "Too many markers, ignoring additional ones\n");
}

// Values the run does not take as given each get one note (and a -min
// above the world's levels the range error after it); values it takes as
// given get none.
TEST(Cli, ValuesTakenOtherwiseGetANote) {
    const std::string base = wb::tempDir("cli-notes");
    const std::string world = base + "/world";
    wb::World w(world);
    // Three chunks of a square of two by two. The hole at (1, 1) lies inside the drawn area, which
    // makes it possible to tell a marker on no chunk from a marker outside the area.
    for (const auto& xz : {std::make_pair(0, 0), std::make_pair(1, 0), std::make_pair(0, 1)}) {
        wb::Chunk c(xz.first, xz.second);  // chunk (1, 1) is missing
        c.fill(20, 1);
        w.writeChunkFile(c);
    }
    const std::vector<std::string> area = {"-from", "0", "0", "-to", "1", "1"};
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> notes;
        int exitCode = 0;
    };
    // The area covers blocks 0 to 31 on both axes. Markers at 20 5 and 5 20 fall on chunks (1, 0)
    // and (0, 1), which exist; 20 20 falls on the hole, and 32 -1 on chunk (2, -1), outside.
    // -height 128 with -min 127 still leaves one level, so neither value is noted.
    const std::vector<Case> cases = {
        {{"-marker", "w", "3", "4", "-marker", "b", "20", "5", "-marker", "r", "5", "20"}, {}},
        {{"-marker", "x", "3", "4"},
         {"Note: marker colour 'x' is none of r, g, b and w; the marker at 3 4 is drawn white."}},
        {{"-marker", "", "3", "4"},
         {"Note: marker colour '' is none of r, g, b and w; the marker at 3 4 is drawn white."}},
        {{"-marker", "red", "3", "4"}, {"Note: marker colour 'red' is taken as 'r'."}},
        {{"-marker", "g", "20", "20"},
         {"Note: the marker at 20 20 lies on no chunk of the world and is not drawn."}},
        {{"-marker", "g", "32", "-1"},
         {"Note: the marker at 32 -1 lies outside the drawn area (chunks 0 0 to 1 1) and is not drawn."}},
        {{"-height", "128", "-min", "127"}, {}},
        {{"-max", "127"}, {}},
        {{"-height", "129"}, {"Note: -height 129 is outside the world's heights 1-128; 128 is used."}},
        {{"-height", "-5"}, {"Note: -height -5 is outside the world's heights 1-128; 128 is used."}},
        {{"-max", "128"}, {"Note: -max 128 is outside the world's levels 0-127; 127 is used."}},
        {{"-min", "128"},
         {"Note: -min 128 is outside the world's levels 0-127.",
          "Nothing to render: -min Y has to be < -max/-height Y"},
         1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = area;
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(world);
        const tu::RunResult r = tu::runVorlith(args, base);
        SCOPED_TRACE(r.out);
        EXPECT_EQ(r.exitCode, c.exitCode);
        std::vector<std::string> notes;
        // Keeps the notes and the range error and drops the other output. The lists are then
        // compared whole, so an extra note, a missing one or a different order fails.
        for (const std::string& line : tu::outputLines(r.out))
            if (line.compare(0, 5, "Note:") == 0 || line.compare(0, 7, "Nothing") == 0) notes.push_back(line);
        EXPECT_EQ(notes, c.notes);
    }

    // The whole world's area is what the scan finds; a marker off it is noted.
    tu::RunResult r = tu::runVorlith({"-marker", "r", "-20", "3", "-file", "whole.png", world}, base);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(
        r.out.find("Note: the marker at -20 3 lies outside the drawn area (chunks 0 0 to 1 1) and is not "
                   "drawn.\n"),
        std::string::npos)
        << r.out;
    // The legacy form's height is noted as such, and a clamped value draws
    // what the nearest one in range draws.
    r = tu::runVorlith({"0", "0", "1", "1", "300", world}, base);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Note: the height 300 is outside the world's heights 1-128; 128 is used.\n"),
              std::string::npos)
        << r.out;
    // Read before the next run, which writes its picture to the same output.png.
    const std::string clamped = tu::slurp(base + "/output.png");
    r = tu::runVorlith({"0", "0", "1", "1", "128", world}, base);
    EXPECT_EQ(r.out.find("Note:"), std::string::npos) << r.out;
    EXPECT_FALSE(clamped.empty());
    EXPECT_EQ(tu::slurp(base + "/output.png"), clamped);
}

// The legacy form with bounds and mode 1 renders exactly what the options
// -night -from 0 0 -to 1 1 render.
TEST(Cli, LegacyFormMatchesOptions) {
    const std::string base = wb::tempDir("cli-legacy");
    const std::string world = base + "/world";
    wb::World w(world);
    // The two chunks have different heights and a lit torch each, so that night mode has something
    // to show. They stand at z 1, and the row at z 0 inside the bounds stays empty.
    for (int x = 0; x < 2; ++x) {
        wb::Chunk c(x, 1);
        c.fill(50 + 10 * x, 1);
        c.set(3, 50 + 10 * x, 3, 50);  // a torch
        c.setBlockLight(3, 50 + 10 * x, 3, 14);
        w.writeChunkFile(c);
    }
    const tu::RunResult legacy = tu::runVorlith({"0", "0", "1", "1", "128", world, "1"}, base);
    ASSERT_EQ(legacy.exitCode, 0) << legacy.out;
    // Both forms write to output.png by default, so the first picture has to be moved away before
    // the second run replaces it.
    ASSERT_EQ(std::rename((base + "/output.png").c_str(), (base + "/legacy.png").c_str()), 0);
    const tu::RunResult opts = tu::runVorlith({"-night", "-from", "0", "0", "-to", "1", "1", world}, base);
    ASSERT_EQ(opts.exitCode, 0) << opts.out;
    // A daylight picture of the same area. Without it the test would also pass if both forms
    // ignored night mode and drew the same day picture.
    const tu::RunResult day =
        tu::runVorlith({"-from", "0", "0", "-to", "1", "1", "-file", "day.png", world}, base);
    ASSERT_EQ(day.exitCode, 0) << day.out;
    tu::Image a, b, d;
    ASSERT_TRUE(tu::readPng(base + "/legacy.png", a));
    ASSERT_TRUE(tu::readPng(base + "/output.png", b));
    ASSERT_TRUE(tu::readPng(base + "/day.png", d));
    // The area is 2 chunks or 32 blocks on a side, which gives 138 by 330 pixels. The 256 is 128
    // levels at 2 pixels each, so the height follows from the full range of levels and not from
    // this terrain, which is far lower.
    EXPECT_EQ(a.width, 32 * 4 + 10);
    EXPECT_EQ(a.height, 256 + 16 * 4 + 10);
    EXPECT_EQ(a.rgba, b.rgba);
    EXPECT_NE(a.rgba, d.rgba);  // night mode made a difference
}

// ---- parse results in process ----------------------------------------------

struct Parsed {
    ParseResult result = ParseResult::Failed;
    Settings cl;  // g_Settings as the parse left it
    std::string out;
};

// Resets the settings, parses args behind a made-up program name and returns the result with a
// copy of the settings. The paths in that copy are still pointers into the static store, so they
// hold only until the next call: check one Parsed before making another.
Parsed parse(std::vector<std::string> args) {
    tu::resetGlobals();
    args.insert(args.begin(), "vorlith");
    static std::vector<std::string> store;  // argv strings must outlive the result
    store = args;
    std::vector<char*> argv;
    // An empty argument works too, since &s[0] then points at the terminating zero. The array has
    // no null pointer at its end as main's argv has, so the parser must go by the count.
    for (auto& s : store) argv.push_back(&s[0]);
    Parsed p;
    p.out = tu::capture(
        [&] { p.result = parseArguments(static_cast<int>(argv.size()), argv.data(), g_Settings); });
    p.cl = g_Settings;
    return p;
}

TEST(CliParse, ValuesAndDefaults) {
    Parsed p = parse({"W"});
    EXPECT_EQ(p.result, ParseResult::Run);
    EXPECT_EQ(p.out, "");
    EXPECT_STREQ(p.cl.worldPath, "W");
    EXPECT_STREQ(p.cl.outputFile, "output.png");
    EXPECT_EQ(p.cl.memoryBudget, 1500ull * 1048576ull);
    EXPECT_TRUE(p.cl.wholeWorld);
    EXPECT_EQ(g_Settings.orientation, East);

    p = parse({"-max", "200", "-min", "300", "W"});  // clamped by the driver, not here
    EXPECT_EQ(g_Settings.mapsizeY, 201);
    EXPECT_EQ(g_Settings.mapminY, 300);
    // -max names the highest level drawn while mapsizeY is the end after it, so 63 gives 64.
    // -height is a count already and is stored as it is. By the same rule -max -1 below gives 0.
    p = parse({"-max", "63", "W"});
    EXPECT_EQ(g_Settings.mapsizeY, 64);
    p = parse({"-height", "64", "W"});
    EXPECT_EQ(g_Settings.mapsizeY, 64);
    p = parse({"-min", "-64", "-max", "-1", "W"});  // levels below 0 of the worlds of 1.18
    EXPECT_EQ(g_Settings.mapminY, -64);
    EXPECT_EQ(g_Settings.mapsizeY, 0);

    // Of several directions the last one given holds. In the next line -3 is an option that sets
    // the pixels between levels, not a negative number left over.
    p = parse({"-north", "-west", "W"});
    EXPECT_EQ(g_Settings.orientation, West);
    p = parse({"-south", "-3", "W"});
    EXPECT_EQ(g_Settings.orientation, South);
    EXPECT_EQ(g_Settings.offsetY, 3);

    p = parse({"-mem", "5000", "W"});
    EXPECT_EQ(p.cl.memoryBudget, 5000ull * 1048576ull);  // lowered to 1800 MiB by the driver

    // An empty text counts as the number 0 rather than as a missing argument. It is used up by
    // -noise, so W is still the world.
    p = parse({"-noise", "", "W"});
    EXPECT_EQ(p.result, ParseResult::Run);
    EXPECT_EQ(g_Settings.noise, 0);
    EXPECT_STREQ(p.cl.worldPath, "W");

    p = parse({"-from", "-3", "4", "-to", "5", "-6", "-file", "a.png", "-info", "i.json", "-infoonly",
               "-split", "tiles", "-colors", "c.txt", "-texture", "t.png", "W"});
    EXPECT_EQ(g_Settings.fromChunkX, -3);
    EXPECT_EQ(g_Settings.fromChunkZ, 4);
    // The ends are stored one past the chunks given: -to 5 -6 becomes 6 and -5. The starts stay as
    // given.
    EXPECT_EQ(g_Settings.toChunkX, 6);
    EXPECT_EQ(g_Settings.toChunkZ, -5);
    EXPECT_FALSE(p.cl.wholeWorld);
    EXPECT_STREQ(p.cl.outputFile, "a.png");
    EXPECT_STREQ(p.cl.infoFile, "i.json");
    EXPECT_TRUE(p.cl.infoOnly);
    EXPECT_STREQ(g_Settings.tilePath, "tiles");
    EXPECT_STREQ(p.cl.colorsFile, "c.txt");
    ASSERT_EQ(p.cl.textureFiles.size(), 1u);
    EXPECT_STREQ(p.cl.textureFiles[0], "t.png");

    // -texture given again keeps every path, in order.
    p = parse({"-texture", "game.jar", "-texture", "pack.zip", "-texture", "t.png", "W"});
    ASSERT_EQ(p.cl.textureFiles.size(), 3u);
    EXPECT_STREQ(p.cl.textureFiles[0], "game.jar");
    EXPECT_STREQ(p.cl.textureFiles[1], "pack.zip");
    EXPECT_STREQ(p.cl.textureFiles[2], "t.png");

    p = parse({"-from", "1", "1", "W"});  // only -from: the whole world
    EXPECT_TRUE(p.cl.wholeWorld);
    p = parse({"-to", "1", "1", "W"});
    EXPECT_TRUE(p.cl.wholeWorld);
}

TEST(CliParse, SwitchesSetTheirGlobals) {
    struct Case {
        const char* opt;
        bool* flag;
    };
    // The pointers lead into g_Settings itself, so they see what the latest parse left there. As
    // parse() resets the settings each time, a flag that is true was set by the option of its own
    // case.
    const Case cases[] = {
        {"-night", &g_Settings.nightmode},
        {"-cave", &g_Settings.underground},
        {"-caves", &g_Settings.underground},
        {"-underground", &g_Settings.underground},
        {"-blendcave", &g_Settings.blendUnderground},
        {"-blendcaves", &g_Settings.blendUnderground},
        {"-skylight", &g_Settings.skylight},
        {"-nether", &g_Settings.hell},
        {"-hell", &g_Settings.hell},
        {"-slip", &g_Settings.hell},
        {"-serverhell", &g_Settings.serverHell},
        {"-biomes", &g_Settings.useBiomes},
        {"-blendall", &g_Settings.blendAll},
    };
    for (const Case& c : cases) {
        // -png is passed along to show that it is skipped: it must neither be refused as unknown
        // nor be taken as the world path.
        Parsed p = parse({c.opt, "-png", "W"});
        EXPECT_EQ(p.result, ParseResult::Run) << c.opt;
        EXPECT_TRUE(*c.flag) << c.opt;
        EXPECT_STREQ(p.cl.worldPath, "W") << c.opt;
    }
    Parsed p = parse({"-end", "-dumpcolors", "W"});
    EXPECT_TRUE(p.cl.endDimension);
    EXPECT_TRUE(p.cl.dumpColors);
}

TEST(CliParse, BiomesAreSwitchedOffForOtherDimensions) {
    for (const char* dim : {"-hell", "-serverhell", "-end"}) {
        // -biomecolors alone switches biomes on, as the last case shows, and a dimension option
        // given after it must win. The directory is kept all the same.
        Parsed p = parse({"-biomecolors", "dir", dim, "W"});
        EXPECT_FALSE(g_Settings.useBiomes) << dim;
        EXPECT_STREQ(p.cl.biomeColorsDir, "dir");
    }
    Parsed p = parse({"-biomecolors", "dir", "W"});
    EXPECT_TRUE(g_Settings.useBiomes);
}

TEST(CliParse, Markers) {
    struct Case {
        const char* letter;
        const char* x;
        const char* z;
        int chunkX, offsetX, chunkZ, offsetZ;
        uint8_t color;
    };
    // Chunks are found by rounding down, so offsets stay within 0 to 15 for negative blocks too:
    // -17 = -2 * 16 + 15 and -33 = -3 * 16 + 15, while -16 is exactly chunk -1 at offset 0. A
    // longer word counts by its first letter, and an unknown letter gets the colour of w.
    const Case cases[] = {
        {"r", "-1", "17", -1, 15, 1, 1, 253},    {"g", "-16", "16", -1, 0, 1, 0, 244},
        {"blue", "-17", "0", -2, 15, 0, 0, 242}, {"w", "15", "-32", 0, 15, -2, 0, 35},
        {"x", "0", "-33", 0, 0, -3, 15, 35},
    };
    for (const Case& c : cases) {
        Parsed p = parse({"-marker", c.letter, c.x, c.z, "W"});
        ASSERT_EQ(p.result, ParseResult::Run);
        ASSERT_EQ(g_Settings.markers.size(), 1u);
        EXPECT_EQ(g_Settings.markers[0].chunkX, c.chunkX) << c.x;
        EXPECT_EQ(g_Settings.markers[0].offsetX, c.offsetX) << c.x;
        EXPECT_EQ(g_Settings.markers[0].chunkZ, c.chunkZ) << c.z;
        EXPECT_EQ(g_Settings.markers[0].offsetZ, c.offsetZ) << c.z;
        EXPECT_EQ(g_Settings.markers[0].color, c.color) << c.letter;
        EXPECT_STREQ(p.cl.worldPath, "W");
    }
}

TEST(CliParse, LegacyForms) {
    // The order is from x and z, to x and z, height, world, and then an optional mode, where 1 is
    // night and 2 is caves. The bounds include their last chunk as with -to, so 9 is stored as 10.
    Parsed p = parse({"0", "0", "9", "9", "128", "W", "1"});
    EXPECT_EQ(p.result, ParseResult::Run);
    EXPECT_EQ(g_Settings.fromChunkX, 0);
    EXPECT_EQ(g_Settings.fromChunkZ, 0);
    EXPECT_EQ(g_Settings.toChunkX, 10);
    EXPECT_EQ(g_Settings.toChunkZ, 10);
    EXPECT_EQ(g_Settings.mapsizeY, 128);
    EXPECT_EQ(g_Settings.nightmode, 1);
    EXPECT_EQ(g_Settings.underground, 0);
    EXPECT_STREQ(p.cl.worldPath, "W");
    EXPECT_FALSE(p.cl.wholeWorld);

    // -night behind a complete legacy form is not read as an option: nightmode stays 0, and mode 2
    // alone decides.
    p = parse({"-1", "-2", "3", "4", "64", "W", "2", "-night"});  // extra arguments are ignored
    EXPECT_EQ(g_Settings.fromChunkX, -1);
    EXPECT_EQ(g_Settings.fromChunkZ, -2);
    EXPECT_EQ(g_Settings.toChunkX, 4);
    EXPECT_EQ(g_Settings.toChunkZ, 5);
    EXPECT_EQ(g_Settings.mapsizeY, 64);
    EXPECT_EQ(g_Settings.nightmode, 0);
    EXPECT_EQ(g_Settings.underground, 1);

    // An option in the world's place is no legacy form WORLD MODE.
    p = parse({"-noise", "5"});
    EXPECT_EQ(p.cl.worldPath, nullptr);
    EXPECT_EQ(g_Settings.noise, 5);
    EXPECT_EQ(g_Settings.nightmode, 0);
    EXPECT_EQ(g_Settings.underground, 0);
    EXPECT_TRUE(p.cl.wholeWorld);

    p = parse({"W", "2"});
    EXPECT_EQ(g_Settings.underground, 1);
    EXPECT_TRUE(p.cl.wholeWorld);

    // Six arguments whose fourth is not a number: the option scan, which
    // takes them for world paths.
    p = parse({"0", "0", "9", "x", "128", "W"});
    EXPECT_EQ(p.result, ParseResult::Failed);
    EXPECT_EQ(p.out, "Error: two world paths given, '0' and '0'. Give one world.\n");
    // The attempt at the legacy form must leave nothing behind: its first three numbers were
    // valid, yet no bound may be set when the fourth is not.
    EXPECT_EQ(g_Settings.fromChunkX, kNoBound);
}

// What each way out of the parse decides, and the exit code the numeric
// form gives for it (the run goes on at -1). A help option ends the parse
// where it stands: a malformed option after it goes unnoticed.
TEST(CliParse, ResultsAndTheirExitCodes) {
    struct Case {
        std::vector<std::string> args;
        ParseResult result;
        int exitCode;
        bool printsUsage;
    };
    // An empty command line and a help option print the same usage text but differ in result: the
    // first is Failed with 1, the second HelpShown with 0. "-from 1" has the two words of WORLD
    // MODE, but an option cannot be the world, so it is reported as incomplete.
    const std::vector<Case> cases = {
        {{"W"}, ParseResult::Run, -1, false},
        {{}, ParseResult::Failed, 1, true},
        {{"-help"}, ParseResult::HelpShown, 0, true},
        {{"-night", "-?", "-from", "1"}, ParseResult::HelpShown, 0, true},
        {{"-from", "1", "W"}, ParseResult::Failed, 1, false},
        {{"-from", "1"}, ParseResult::Failed, 1, false},  // not the legacy form WORLD MODE
        {{"-nigth", "W"}, ParseResult::Failed, 1, false},
        {{"-mem", "0", "W"}, ParseResult::Failed, 1, false},
        {{"-file"}, ParseResult::Failed, 1, false},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        SCOPED_TRACE(label);
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(exitCodeOf(p.result), c.exitCode);
        EXPECT_EQ(p.out.find("Usage: vorlith ") != std::string::npos, c.printsUsage) << p.out;
        // Failed with the usage text is left out, because the empty command line prints no error
        // line.
        if (!c.printsUsage && c.result == ParseResult::Failed) {
            EXPECT_EQ(p.out.compare(0, 7, "Error: "), 0) << p.out;
        }

        // The numeric form parses the same way.
        std::vector<std::string> store = c.args;
        // A vector separate from the one in parse(), built complete before the pointers are taken.
        // It has to live until parseCommandLine has returned and its exit code has been compared.
        store.insert(store.begin(), "vorlith");
        std::vector<char*> argv;
        for (auto& a : store) argv.push_back(&a[0]);
        int rc = 0;
        tu::capture([&] { rc = parseCommandLine(static_cast<int>(argv.size()), argv.data(), g_Settings); });
        EXPECT_EQ(rc, c.exitCode);
    }
}

}  // namespace
