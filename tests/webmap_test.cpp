// -webmap through the program, without a browser: the tiles of a run in
// each memory plan (one pass, passes into the picture in memory, the disk
// cache's composition), with -file and alone, are the picture of the same
// run at full resolution and its alpha-weighted halvings below; the page
// describes the render with the geometry of its -info file; an earlier web
// map is replaced only by a render that succeeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/settings.h"
#include "mapfixture.h"
#include "output/canvas.h"
#include "output/tile_pyramid.h"
#include "planfixture.h"
#include "pyramid_reference.h"
#include "testutil.h"
#include "world/terrain.h"
#include "worldbuilder.h"

namespace {

// Chunks of stone at several heights scattered over the n x n area, some
// under translucent water, so that the picture has opaque, partly and
// wholly transparent parts, and tiles of every level that stay empty.
void writeScatteredWorld(const std::string& dir, int n) {
    wb::World w(dir);
    for (int cx = 0; cx < n; cx += 5)
        for (int cz = (cx / 5) % 3; cz < n; cz += 7) {
            wb::Chunk c(cx, cz);
            const int top = 40 + (cx * 7 + cz * 13) % 60;
            c.fill(top, 1);
            if ((cx + cz) % 2 == 0)
                for (int lx = 0; lx < 16; ++lx)
                    for (int lz = 0; lz < 8; ++lz) c.set(lx, top, lz, 9);
            w.addRegionChunk(c);
        }
    w.flushRegions();
}

pr::Picture asPicture(const tu::Image& image) {
    pr::Picture p;
    p.width = image.width;
    p.height = image.height;
    p.rgba = image.rgba;
    return p;
}

// The tiles under tilesDir against the picture and its halvings.
void expectPyramidOf(const std::string& tilesDir, const std::vector<pr::Picture>& levels) {
    int64_t tiles = 0;
    for (size_t z = 0; z < levels.size(); ++z) {
        SCOPED_TRACE("level " + std::to_string(z));
        pr::expectLevel(tilesDir, int(z), levels[z], tiles);
    }
    EXPECT_TRUE(tu::exists(tilesDir + "/0/0/0.png"));
    EXPECT_EQ(tu::listDir(tilesDir).size(), levels.size());
}

// The picture at every level of its pyramid, level 0 first.
std::vector<pr::Picture> referenceLevels(const tu::Image& image) {
    const int maxZoom = TilePyramid::maxZoomFor(image.width, image.height);
    std::vector<pr::Picture> levels(size_t(maxZoom) + 1);
    levels.back() = asPicture(image);
    for (int z = maxZoom - 1; z >= 0; --z) levels[size_t(z)] = pr::halve(levels[size_t(z) + 1]);
    return levels;
}

struct PlanCase {
    const char* name;
    enum Plan { OnePass, MemoryPasses, DiskCache } plan;
};

class WebMapPlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(WebMapPlans, TilesAreThePictureAndItsHalvings) {
    const PlanCase pc = GetParam();
    uint64_t mem = 0;
    const int n = pf::twoPassSide({}, mem);
    ASSERT_GT(n, 0);
    const std::string world = wb::tempDir("webmap-plans") + "/world";
    writeScatteredWorld(world, n);
    std::vector<std::string> options = {
        "-from", "0", "0", "-to", std::to_string(n - 1), std::to_string(n - 1)};
    if (pc.plan == PlanCase::MemoryPasses) options.insert(options.end(), {"-mem", std::to_string(mem)});
    if (pc.plan == PlanCase::DiskCache) options.insert(options.end(), {"-mem", "2"});

    // With -file: one render, the picture and the web map.
    std::vector<std::string> withFile = options;
    withFile.insert(withFile.end(), {"-webmap", "web"});
    const mf::Render r = mf::render(world, withFile);
    ASSERT_TRUE(r.ok) << r.out;
    EXPECT_EQ(pf::countOf(r.out, "Pass 2 of "), pc.plan == PlanCase::OnePass ? 0u : 1u);
    EXPECT_EQ(pf::countOf(r.out, "Choosing disk caching strategy..."),
              pc.plan == PlanCase::DiskCache ? 1u : 0u);
    const std::vector<pr::Picture> levels = referenceLevels(r.picture);
    ASSERT_GE(levels.size(), 4u);  // several levels below full resolution
    {
        SCOPED_TRACE("with -file");
        expectPyramidOf(r.dir + "/web/tiles", levels);
    }

    // Alone: the same tiles, and no picture file.
    const std::string cwd = wb::tempDir("webmap-alone");
    options.insert(options.end(), {"-webmap", "web", world});
    const tu::RunResult alone = tu::runVorlith(options, cwd);
    ASSERT_EQ(alone.exitCode, 0) << alone.out;
    {
        SCOPED_TRACE("alone");
        expectPyramidOf(cwd + "/web/tiles", levels);
    }
    for (const std::string& name : tu::listDir(cwd)) EXPECT_TRUE(name == "web" || name == "cache") << name;
    EXPECT_EQ(tu::listDir(cwd + "/web"),
              (std::vector<std::string>{"index.html", "leaflet.css", "leaflet.js", "tiles"}));
}

INSTANTIATE_TEST_SUITE_P(Plans, WebMapPlans,
                         ::testing::Values(PlanCase{"OnePass", PlanCase::OnePass},
                                           PlanCase{"MemoryPasses", PlanCase::MemoryPasses},
                                           PlanCase{"DiskCache", PlanCase::DiskCache}),
                         [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// The value after "key": in the page's map data.
long long mapNumber(const std::string& page, const std::string& key) {
    const size_t at = page.find("\"" + key + "\": ");
    if (at == std::string::npos) return -999999;
    return std::atoll(page.c_str() + at + key.size() + 4);
}

// A world whose folder name needs escaping, drawn with a few options: the
// panel names them, the geometry is the -info file's (with the drawn range),
// the markers are the -marker ones, the picture is linked from the page.
TEST(WebMapPage, DescribesTheRender) {
    const std::string base = wb::tempDir("webmap-page");
    const std::string world = base + "/Rivers & Hills";
    mf::writeWorld(world, {{0, 0, 70, 1}, {40, 20, 64, 2}}, {{-3, 2}});
    const std::string cwd = base + "/run";
    wb::makeDirs(cwd + "/out");
    const tu::RunResult run =
        tu::runVorlith({"-north",  "-night", "-3",      "-max",  "99",        "-marker", "r",
                        "-20",     "37",     "-marker", "w",     "5",         "-1",      "-webmap",
                        "out/web", "-file",  "map.png", "-info", "info.json", world},
                       cwd);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    mf::Render r;
    ASSERT_TRUE(mf::readInfoJson(cwd + "/info.json", r.geometry, r.width, r.height));
    const std::string page = tu::slurp(cwd + "/out/web/index.html");
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find("<h1>Rivers &amp; Hills</h1>"), std::string::npos);
    EXPECT_NE(page.find("<th>Dimension</th><td>Overworld</td>"), std::string::npos);
    EXPECT_NE(page.find("<th>Mode</th><td>night, 3 pixels a level, levels 0 to 99</td>"), std::string::npos);
    EXPECT_NE(page.find("<th>Orientation</th><td>North</td>"), std::string::npos);
    EXPECT_NE(page.find("<th>Picture</th><td>" + std::to_string(r.width) + " &times; " +
                        std::to_string(r.height) + " pixels</td>"),
              std::string::npos);
    const size_t time = page.find("<th>Render time</th><td>");
    ASSERT_NE(time, std::string::npos);
    const double seconds = std::atof(page.c_str() + time + 24);
    EXPECT_TRUE(seconds >= 0 && seconds < 600) << seconds;
    // The picture from the page's directory.
    EXPECT_NE(page.find("<a href=\"../../map.png\" download>"), std::string::npos);

    EXPECT_EQ(mapNumber(page, "width"), r.width);
    EXPECT_EQ(mapNumber(page, "height"), r.height);
    EXPECT_EQ(mapNumber(page, "originX"), r.geometry.originX);
    EXPECT_EQ(mapNumber(page, "originY"), r.geometry.originY);
    EXPECT_EQ(mapNumber(page, "scaling"), 3);
    EXPECT_EQ(mapNumber(page, "orientation"), 0);
    EXPECT_EQ(mapNumber(page, "topLevel"), 100);
    EXPECT_EQ(mapNumber(page, "maxZoom"), TilePyramid::maxZoomFor(r.width, r.height));
    EXPECT_NE(page.find("\"markers\": [{\"x\": -20, \"z\": 37, \"rgb\": ["), std::string::npos);
    EXPECT_NE(page.find("{\"x\": 5, \"z\": -1, \"rgb\": ["), std::string::npos);

    // The folder's own name also when the world is given as ".".
    const tu::RunResult dot = tu::runVorlith({"-webmap", base + "/dot", "."}, world);
    ASSERT_EQ(dot.exitCode, 0) << dot.out;
    EXPECT_NE(tu::slurp(base + "/dot/index.html").find("<h1>Rivers &amp; Hills</h1>"), std::string::npos);
}

// An earlier web map in PATH, with a tile and a page of its own and a file
// of the user's: a failed render leaves all of it, a finished one replaces
// tiles and page and keeps the user's file; nothing is left beside PATH.
TEST(WebMapReplacement, OnlyASuccessfulRenderReplacesTheEarlierMap) {
    const std::string base = wb::tempDir("webmap-replace");
    const std::string world = base + "/world";
    mf::writeWorld(world, {{0, 0, 64, 1}});
    const std::string cwd = base + "/run";
    wb::makeDirs(cwd + "/web/tiles/9/9");
    wb::writeFile(cwd + "/web/tiles/9/9/9.png", {1, 2, 3});
    wb::writeFile(cwd + "/web/index.html", {'o', 'l', 'd'});
    wb::writeFile(cwd + "/web/notes.txt", {'m', 'i', 'n', 'e'});

    const tu::RunResult failed =
        tu::runVorlith({"-webmap", "web", "-file", "no/such/dir/map.png", world}, cwd);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.out.find("Error opening 'no/such/dir/map.png' for writing."), std::string::npos)
        << failed.out;
    EXPECT_EQ(tu::slurp(cwd + "/web/index.html"), "old");
    EXPECT_TRUE(tu::exists(cwd + "/web/tiles/9/9/9.png"));
    EXPECT_EQ(tu::listDir(cwd), std::vector<std::string>{"web"});

    const tu::RunResult done = tu::runVorlith({"-webmap", "web/", world}, cwd);
    ASSERT_EQ(done.exitCode, 0) << done.out;
    EXPECT_NE(tu::slurp(cwd + "/web/index.html").find("leaflet.js"), std::string::npos);
    EXPECT_FALSE(tu::exists(cwd + "/web/tiles/9"));
    EXPECT_TRUE(tu::exists(cwd + "/web/tiles/0/0/0.png"));
    EXPECT_EQ(tu::slurp(cwd + "/web/notes.txt"), "mine");
    EXPECT_EQ(tu::listDir(cwd), std::vector<std::string>{"web"});
    EXPECT_EQ(tu::listDir(cwd + "/web"),
              (std::vector<std::string>{"index.html", "leaflet.css", "leaflet.js", "notes.txt", "tiles"}));
}

// The picture in the web map's folder, which the first run creates: the
// page links it from beside itself, and each later render's replacement of
// the folder's tiles and page leaves the picture (its new one) there. A
// picture named like one of the web map's own files is refused.
TEST(WebMapReplacement, ThePictureLivesInTheWebMapsFolder) {
    const std::string base = wb::tempDir("webmap-picture");
    const std::string world = base + "/world";
    mf::writeWorld(world, {{0, 0, 64, 1}});
    const std::string cwd = base + "/run";
    wb::makeDirs(cwd);
    const std::vector<std::string> folder = {"index.html", "leaflet.css", "leaflet.js", "map.png", "tiles"};
    for (int run = 0; run < 2; ++run) {
        if (run == 1) wb::writeFile(cwd + "/web/map.png", {'o', 'l', 'd'});
        const tu::RunResult r = tu::runVorlith({"-webmap", "web", "-file", "web/map.png", world}, cwd);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(tu::listDir(cwd), std::vector<std::string>{"web"});
        EXPECT_EQ(tu::listDir(cwd + "/web"), folder);
        tu::Image img;
        EXPECT_TRUE(tu::readPng(cwd + "/web/map.png", img)) << "run " << run;
        EXPECT_NE(tu::slurp(cwd + "/web/index.html").find("<a href=\"map.png\" download>"),
                  std::string::npos);
    }
    for (const char* own : {"web/index.html", "./web/tiles"}) {
        const tu::RunResult r = tu::runVorlith({"-webmap", "web", "-file", own, world}, cwd);
        EXPECT_EQ(r.exitCode, 1) << own;
        EXPECT_NE(r.out.find("Error: the web map's own '"), std::string::npos) << r.out;
        EXPECT_EQ(tu::listDir(cwd + "/web"), folder);
    }
}

// PATH that cannot hold a web map: one line, exit code 1, nothing written.
TEST(WebMapReplacement, UnusablePathsAreRefused) {
    const std::string base = wb::tempDir("webmap-paths");
    const std::string world = base + "/world";
    mf::writeWorld(world, {{0, 0, 64, 1}});
    const std::string cwd = base + "/run";
    wb::makeDirs(cwd);
    wb::writeFile(cwd + "/file", {1});
    const struct {
        const char* path;
        std::string line;
    } cases[] = {
        {"file", "Error: 'file' is not a directory.\n"},
        {"missing/web", "Error: 'missing' does not exist.\n"},
    };
    for (const auto& c : cases) {
        const tu::RunResult r = tu::runVorlith({"-webmap", c.path, world}, cwd);
        EXPECT_EQ(r.exitCode, 1) << c.path;
        ASSERT_GE(r.out.size(), c.line.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.line.size()), c.line) << r.out;
        EXPECT_EQ(tu::listDir(cwd), std::vector<std::string>{"file"}) << c.path;
    }
}

}  // namespace
