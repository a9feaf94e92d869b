// Map information file: format by file name, the three templates, the
// origin per orientation, and the -info/-infoonly runs of the program.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "app/info_file.h"
#include "app/settings.h"
#include "colors/biome_state.h"
#include "testutil.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

// The one-chunk map 0..0 with the given orientation and scale.
void oneChunkMap(int orientation, int offsetY) {
    // The reset comes first so that nothing from an earlier case survives; done after the
    // assignments, it could undo them.
    tu::resetGlobals();
    g_Pass.totalFromChunkX = 0;
    g_Pass.totalFromChunkZ = 0;
    // The upper bounds are exclusive: the map 0..0 holds the single chunk 0, so they are 1 and not
    // 0.
    g_Pass.totalToChunkX = 1;
    g_Pass.totalToChunkZ = 1;
    g_Settings.orientation = Orientation(orientation);
    g_Settings.offsetY = offsetY;
}

// An empty string and a sign both count as failure, so std::stoll in the callers gets at least one
// digit and no minus.
bool isDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The four lines of the JSON object name that holds the numbers x and y.
std::vector<std::string> jsonPoint(const std::string& name, int x, int y) {
    // The closing line carries a comma, so this fits only objects that another one follows, as
    // origin and image do; meta comes last and is spelled out in expectJson.
    return {" \"" + name + "\" : {", "  \"x\" : " + std::to_string(x) + ",", "  \"y\" : " + std::to_string(y),
            " },"};
}

// Checks that text is the template with the variable time part matching a
// moment between t0 and t1.
void expectJson(const std::string& text, int x, int y, int scale, const char* orient, int w, int h, time_t t0,
                time_t t1) {
    // Builds all 17 expected lines, with a blank in place of the timestamp, and compares line by
    // line. ASSERT_* only leaves this helper and not the calling test, and it needs a function
    // that returns void.
    const std::vector<std::string> l = tu::splitLines(text);
    std::vector<std::string> want = {"{"};
    const auto add = [&want](const std::vector<std::string>& part) {
        want.insert(want.end(), part.begin(), part.end());
    };
    add(jsonPoint("origin", x, y));
    add({" \"geometry\" : {", "  \"scaling\" : " + std::to_string(scale) + ",",
         "  \"orientation\" : \"" + std::string(orient) + "\"", " },"});
    add(jsonPoint("image", w, h));
    add({" \"meta\" : {", "" /* the timestamp, below */, " }", "}"});
    // Equal counts are needed before the loop, which uses the same index for both vectors. They
    // also rule out an empty text for back() below.
    ASSERT_EQ(l.size(), want.size()) << text;
    ASSERT_EQ(text.back(), '\n');
    for (size_t i = 0; i < want.size(); ++i) {
        // Index 14 is the timestamp: the brace is 0, origin takes 1 to 4, geometry 5 to 8, image 9
        // to 12, and meta opens at 13. A line added to the template before it moves this number.
        if (i == 14) {
            const std::string head = "  \"timestamp\" : ";
            ASSERT_EQ(l[i].compare(0, head.size(), head), 0) << l[i];
            const std::string v = l[i].substr(head.size());
            ASSERT_TRUE(isDigits(v)) << l[i];
            // The file was written between the two clock readings, so its seconds must lie in that
            // closed range; often t0 and t1 are equal.
            EXPECT_GE(std::stoll(v), static_cast<long long>(t0));
            EXPECT_LE(std::stoll(v), static_cast<long long>(t1));
        } else {
            EXPECT_EQ(l[i], want[i]) << "line " << i + 1;
        }
    }
}

// The XML form has a fixed seven lines. Six are compared whole; the meta line is taken apart into
// head, digits and tail, because its time is known only as a range.
void expectXml(const std::string& text, int x, int y, int scale, const char* orient, int w, int h, time_t t0,
               time_t t1) {
    const std::vector<std::string> l = tu::splitLines(text);
    ASSERT_EQ(l.size(), 7u) << text;
    EXPECT_EQ(l[0], "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
    EXPECT_EQ(l[1], "<map>");
    EXPECT_EQ(l[2], " <origin x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" />");
    EXPECT_EQ(l[3], " <geometry scaling=\"" + std::to_string(scale) + "\" orientation=\"" + orient + "\" />");
    EXPECT_EQ(l[4], " <image x=\"" + std::to_string(w) + "\" y=\"" + std::to_string(h) + "\" />");
    const std::string head = " <meta timestamp=\"", tail = "\" />";
    // Strictly longer than head and tail together, so at least one character is left between them
    // and the unsigned subtraction for v below cannot wrap.
    ASSERT_GT(l[5].size(), head.size() + tail.size());
    EXPECT_EQ(l[5].compare(0, head.size(), head), 0);
    EXPECT_EQ(l[5].substr(l[5].size() - tail.size()), tail);
    const std::string v = l[5].substr(head.size(), l[5].size() - head.size() - tail.size());
    ASSERT_TRUE(isDigits(v)) << l[5];
    EXPECT_GE(std::stoll(v), static_cast<long long>(t0));
    EXPECT_LE(std::stoll(v), static_cast<long long>(t1));
    EXPECT_EQ(l[6], "</map>");
    EXPECT_EQ(text.back(), '\n');
}

// The date is not parsed back. The whole text is built for every second from t0 to t1, and one of
// these must match exactly. The date is in local time, so writer and test have to run in the same
// time zone.
void expectText(const std::string& text, int x, int y, int scale, const char* orient, int w, int h, time_t t0,
                time_t t1) {
    std::string dates;
    bool found = false;
    for (time_t t = t0; t <= t1 && !found; ++t) {
        const std::string want = "Origin at " + std::to_string(x) + ", " + std::to_string(y) +
                                 "\nY-Offset: " + std::to_string(scale) + ", Orientation: " + orient +
                                 "\nImage resolution: " + std::to_string(w) + "x" + std::to_string(h) +
                                 "\nRendered on: " + asctime(localtime(&t)) + "\n";
        // asctime ends its string with a newline of its own, so the "\n" added to want leaves an
        // empty line at the end of the text.
        found = text == want;
        // Gathers each candidate, so that a failure can show all the texts that would have been
        // accepted.
        dates += want;
    }
    EXPECT_TRUE(found) << "got:\n" << text << "\nexpected one of:\n" << dates;
}

TEST(InfoFile, FormatChosenByFileNameEnding) {
    const std::string dir = wb::tempDir("info-formats");
    enum Kind { Json, Xml, Text };
    struct Case {
        const char* name;
        Kind kind;
    };
    // Only the last ending counts, and its case matters: a.json.xml is XML, map.json.txt and
    // map.JSON are text. The dot belongs to the ending, so .json alone is JSON while json is text.
    const Case cases[] = {
        {"map.json", Json},     {".json", Json}, {"map.xml", Xml},   {"a.json.xml", Xml},
        {"map.txt", Text},      {"map", Text},   {"map.JSON", Text}, {"json", Text},
        {"map.json.txt", Text}, {"x", Text},     {"map.XML", Text},
    };
    for (const Case& c : cases) {
        oneChunkMap(East, 2);
        const std::string path = dir + "/" + c.name;
        const time_t t0 = time(nullptr);
        // The last two arguments are the picture's width and height, which must come back
        // unchanged as the image entry; the two zeros are the origin shift.
        ASSERT_TRUE(writeInfoFile(path.c_str(), 0, 0, 74, 298)) << c.name;
        const time_t t1 = time(nullptr);
        const std::string text = tu::slurp(path);
        SCOPED_TRACE(c.name);
        if (c.kind == Json) expectJson(text, 6, 276, 2, "East", 74, 298, t0, t1);
        if (c.kind == Xml) expectXml(text, 6, 276, 2, "East", 74, 298, t0, t1);
        if (c.kind == Text) expectText(text, 6, 276, 2, "East", 74, 298, t0, t1);
    }
}

TEST(InfoFile, OriginPerOrientationShiftAndScale) {
    struct Case {
        int orientation, scale, originShiftX, originShiftY;
        const char* name;
        int x, y;
    };
    // With 128 levels, one more pixel per level moves y by 128: 276 becomes 404 for East, 260
    // becomes 388 for North. The shift is simply added: 6 - 32 = -26 and 276 - 16 = 260. Negative
    // results are valid and must not be cut to 0.
    const Case cases[] = {
        {East, 2, 0, 0, "East", 6, 276},       {North, 2, 0, 0, "North", 36, 260},
        {South, 2, 0, 0, "South", 36, 292},    {West, 2, 0, 0, "West", 66, 276},
        {East, 3, 0, 0, "East", 6, 404},       {North, 3, 0, 0, "North", 36, 388},
        {East, 2, -32, -16, "East", -26, 260}, {West, 2, -32, -16, "West", 34, 260},
    };
    const std::string dir = wb::tempDir("info-origin");
    for (const Case& c : cases) {
        oneChunkMap(c.orientation, c.scale);
        const std::string path = dir + "/i.json";
        const time_t t0 = time(nullptr);
        ASSERT_TRUE(writeInfoFile(path.c_str(), c.originShiftX, c.originShiftY, 74, 298));
        const time_t t1 = time(nullptr);
        SCOPED_TRACE(std::string(c.name) + " scale " + std::to_string(c.scale));
        expectJson(tu::slurp(path), c.x, c.y, c.scale, c.name, 74, 298, t0, t1);
    }

    // Bounds far from the origin give an origin far outside the picture.
    tu::resetGlobals();
    // Orientation and scale are not set here, so the expected East and 2 rest on what the reset
    // leaves behind.
    g_Pass.totalFromChunkX = 1000000;
    g_Pass.totalFromChunkZ = 1000000;
    g_Pass.totalToChunkX = 1000001;
    g_Pass.totalToChunkZ = 1000001;
    const std::string path = dir + "/far.xml";
    const time_t t0 = time(nullptr);
    ASSERT_TRUE(writeInfoFile(path.c_str(), 0, 0, 74, 298));
    // For East a million chunks along both axes move x by 64 pixels each, 64000000 in all, while y
    // stays at 276 because the two axes cancel out. The end time may be read before or after the
    // file, as the file is already written by then.
    expectXml(tu::slurp(path), 6 - 64000000, 276, 2, "East", 74, 298, t0, time(nullptr));
}

TEST(InfoFile, UnwritablePathReportsFailure) {
    oneChunkMap(East, 2);
    const std::string dir = wb::tempDir("info-fail");
    // The directory does not exist, so here it is the opening that fails.
    EXPECT_FALSE(writeInfoFile((dir + "/missing/i.json").c_str(), 0, 0, 74, 298));
    // On Linux /dev/full can be opened, but writing to it fails for lack of space. Buffered output
    // may notice this only when flushed or closed, so a check of the opening alone would miss it.
    EXPECT_FALSE(writeInfoFile("/dev/full", 0, 0, 74, 298));
}

// ---- through the program ---------------------------------------------------

std::string oneChunkWorld(const std::string& base) {
    // The world lies in a directory of its own below base, apart from the map.json and output.png
    // that the tests look for in base itself.
    const std::string world = base + "/world";
    wb::World w(world);
    wb::Chunk c(0, 0);
    c.fill(40, 1);
    w.writeChunkFile(c);
    return world;
}

TEST(InfoFile, InfoOnlyWritesTheFileAndNothingElse) {
    const std::string base = wb::tempDir("info-only");
    const std::string world = oneChunkWorld(base);
    struct Case {
        std::vector<std::string> opts;
        std::string name;
        int x, y, h;
    };
    // The heights follow 42 + scale * levels: 42 + 2 * 128 = 298, 42 + 3 * 128 = 426, and for -max
    // 63, which leaves 64 levels, 42 + 2 * 64 = 170.
    const std::vector<Case> cases = {
        {{}, "East", 6, 276, 298},
        {{"-north"}, "North", 36, 260, 298},
        {{"-3"}, "East", 6, 404, 426},
        {{"-max", "200"}, "East", 6, 276, 298},  // clamped to 128 levels
        {{"-max", "63"}, "East", 6, 276, 170},   // the origin counts all 128 levels
    };
    for (const Case& c : cases) {
        // The file name is relative, and the result is read from base, so the run has to work in
        // that directory. The world path is added last, after the options of the case.
        std::vector<std::string> args = {"-from", "0",     "0",        "-to",      "0",
                                         "0",     "-info", "map.json", "-infoonly"};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        args.push_back(world);
        const time_t t0 = time(nullptr);
        const tu::RunResult r = tu::runVorlith(args, base);
        const time_t t1 = time(nullptr);
        EXPECT_EQ(r.exitCode, 0);
        // The size is tested first, since opts may be empty. The note is expected for 200 alone;
        // -max 63 lies within the world and prints nothing.
        const bool clamped = c.opts.size() == 2 && c.opts[1] == "200";
        EXPECT_EQ(r.out,
                  std::string("vorlith 2.2 by Orvel\n") +
                      (clamped ? "Note: -max 200 is outside the world's levels 0-127; 127 is used.\n" : ""));
        EXPECT_FALSE(std::ifstream(base + "/output.png").good()) << "picture written";
        SCOPED_TRACE(c.name + " " + (c.opts.empty() ? "" : c.opts[0]));
        // Only the option -3 changes the scale; the other cases expect 2.
        expectJson(tu::slurp(base + "/map.json"), c.x, c.y, c.opts.size() == 1 && c.opts[0] == "-3" ? 3 : 2,
                   c.name.c_str(), 74, c.h, t0, t1);
    }
}

// With -infoonly and with a picture to follow alike: the run ends there,
// with the reason, before a picture is drawn.
TEST(InfoFile, UnwritableInfoFileFailsTheRun) {
    const std::string base = wb::tempDir("info-unwritable");
    const std::string world = oneChunkWorld(base);
    // Nothing creates nodir, so the file cannot be opened, whatever its format.
    const std::string bad = base + "/nodir/map.txt";
    for (const bool infoOnly : {true, false}) {
        std::vector<std::string> args = {"-from", "0", "0", "-to", "0", "0", "-info", bad};
        if (infoOnly) args.push_back("-infoonly");
        args.push_back(world);
        const tu::RunResult r = tu::runVorlith(args, base);
        EXPECT_EQ(r.exitCode, 1) << infoOnly;
        // The whole output is compared, so any further line, such as progress of a rendering,
        // would fail the test as well.
        EXPECT_EQ(r.out, "vorlith 2.2 by Orvel\nError: could not write '" + bad + "'.\n" + bad +
                             ": No such file or directory\n");
        EXPECT_FALSE(tu::exists(base + "/output.png"));
    }
}

// The origin lies one pixel right of the left edge of the sprite of world
// column (0, 0): render a lone block there and compare.
TEST(InfoFile, OriginMatchesTheDrawnColumn) {
    const std::string base = wb::tempDir("info-column");
    const std::string world = base + "/world";
    wb::World w(world);
    wb::Chunk c(0, 0);
    c.set(0, 20, 0, 1);
    w.writeChunkFile(c);
    struct Case {
        const char* opt;
        const char* name;
    };
    const Case cases[] = {{"-north", "North"}, {"-east", "East"}, {"-south", "South"}, {"-west", "West"}};
    // The area is 4 chunks by 6 and not centred on the origin, so swapped axes or a wrong sign
    // would show in the x of at least some orientations.
    for (const Case& k : cases) {
        const tu::RunResult r =
            tu::runVorlith({"-from", "-2", "-3", "-to", "1", "2", k.opt, "-info", "map.json", world}, base);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        tu::Image img;
        ASSERT_TRUE(tu::readPng(base + "/output.png", img));
        // INT_MAX stands for "nothing drawn"; the check after the scan stops there, before minX +
        // 1 could overflow.
        int minX = INT_MAX;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (img.px(x, y)[3] != 0 && x < minX) minX = x;
        ASSERT_NE(minX, INT_MAX) << k.name;
        const std::vector<std::string> l = tu::splitLines(tu::slurp(base + "/map.json"));
        ASSERT_GE(l.size(), 3u);
        EXPECT_EQ(l[2], "  \"x\" : " + std::to_string(minX + 1) + ",") << k.name;
        EXPECT_EQ(l[7], "  \"orientation\" : \"" + std::string(k.name) + "\"");
    }
}

}  // namespace
