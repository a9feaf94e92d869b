// The web map in a real browser: a small world rendered by the program with
// -webmap (and -file and -info, for the picture and the geometry the test
// checks against), whose page Debian's headless chromium opens from file://
// with the page's self-test turned on (index.html?selftest=PIXELS#VIEW). The page reports what it shows into
// its DOM; chromium prints the DOM, and the test checks it: the view the fragment asked for, the level-0 and
// full-resolution tiles loaded, the coordinate readout at known pixels, the markers' places and colours, and
// the fragment the page writes back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "colors/colors.h"
#include "mapfixture.h"
#include "output/map_projection.h"
#include "output/tile_pyramid.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

const char* const kChromium = "/usr/bin/chromium";
constexpr int kTimeoutSeconds = 120;

// Runs chromium headless on url with a fresh profile and returns the DOM it
// dumps; the whole process group is killed after kTimeoutSeconds.
std::string dumpDom(const std::string& url) {
    const std::string dir = wb::tempDir("chromium");
    const std::string out = dir + "/dom.html";
    std::vector<std::string> args = {kChromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-sandbox",
                                     "--no-first-run",
                                     "--disable-extensions",
                                     "--disable-dev-shm-usage",
                                     "--allow-file-access-from-files",
                                     "--user-data-dir=" + dir + "/profile",
                                     "--window-size=800,600",
                                     "--virtual-time-budget=30000",
                                     "--dump-dom",
                                     url};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int n = open("/dev/null", O_RDWR);
        if (o < 0 || n < 0) _exit(126);
        dup2(n, 0);
        dup2(o, 1);
        dup2(n, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) return "";
    setpgid(pid, pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "chromium did not finish within " << kTimeoutSeconds << " s";
            return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Helpers chromium left behind in its group.
    kill(-pid, SIGKILL);
    return tu::slurp(out);
}

// The lines of the page's self-test report, from the dumped DOM.
std::vector<std::string> report(const std::string& dom) {
    const std::string open = "<pre id=\"selftest\">";
    const size_t a = dom.find(open);
    const size_t b = a == std::string::npos ? a : dom.find("</pre>", a);
    std::vector<std::string> lines;
    if (b == std::string::npos) return lines;
    std::istringstream in(dom.substr(a + open.size(), b - a - open.size()));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l.substr(prefix.size()));
    return out;
}

struct MarkerSpec {
    const char* letter;
    int x, z;
    int colorIndex;  // the colour-table entry the program draws the letter with
};

// The world of the test: 6 x 6 chunks of stone at level 64 with one gold
// block, and two markers placed so that no marker's column hides another
// one or the gold block (a column drawn lower in the picture covers what
// lies above it).
constexpr int kGoldX = 5, kGoldZ = -3;
const std::vector<MarkerSpec> kMarkers = {{"r", 12, -7, 253}, {"g", -9, -14, 244}};

std::string writeTestWorld() {
    std::vector<mf::Block> blocks;
    for (int x = -48; x < 48; ++x)
        for (int z = -48; z < 48; ++z)
            blocks.push_back({x, z, 64, uint8_t(x == kGoldX && z == kGoldZ ? 41 : 1)});
    const std::string world = wb::tempDir("webmap-world");
    mf::writeWorld(world, blocks);
    return world;
}

std::string tilePath(int z, int x, int y) {
    return "tiles/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".png";
}

// The tiles the page reports: the one of level 0 and some of full
// resolution loaded, each from its own file, which exists; each one that
// failed has no file (a wholly transparent tile).
void expectTiles(const std::vector<std::string>& lines, const std::string& web, int maxZoom) {
    int level0 = 0, full = 0;
    for (const std::string& t : withPrefix(lines, "tile ")) {
        int z, x, y;
        char src[64];
        ASSERT_EQ(sscanf(t.c_str(), "%d %d %d %63s", &z, &x, &y, src), 4) << t;
        EXPECT_EQ(src, tilePath(z, x, y));
        EXPECT_TRUE(tu::exists(web + "/" + tilePath(z, x, y))) << t;
        EXPECT_TRUE(z == 0 || z == maxZoom) << t;
        level0 += z == 0;
        full += z == maxZoom;
    }
    EXPECT_EQ(level0, 1);
    EXPECT_GE(full, 1);
    for (const std::string& t : withPrefix(lines, "missing ")) {
        int z, x, y;
        ASSERT_EQ(sscanf(t.c_str(), "%d %d %d", &z, &x, &y), 3) << t;
        EXPECT_FALSE(tu::exists(web + "/" + tilePath(z, x, y))) << t;
    }
}

// Markers: in the middle of their column's top-face row at level 64, in
// their colour, drawn where they are placed; the picture shows their
// column in that colour.
void expectMarkers(const std::vector<std::string>& lines, const mf::Render& r) {
    const std::vector<std::string> shown = withPrefix(lines, "marker ");
    ASSERT_EQ(shown.size(), kMarkers.size());
    for (size_t i = 0; i < kMarkers.size(); ++i) {
        const MarkerSpec& m = kMarkers[i];
        const PicturePoint p = blockToPicture(r.geometry, m.x, m.z);
        const uint8_t* rgb = colors[m.colorIndex];
        char want[160];
        snprintf(want, sizeof want, "%d %d %lld %lld.5 rgb(%d,%d,%d) ", m.x, m.z, (long long)p.x + 2,
                 (long long)p.y, rgb[0], rgb[1], rgb[2]);
        EXPECT_EQ(shown[i].substr(0, strlen(want)), want);
        EXPECT_LT(std::stod(shown[i].substr(strlen(want))), 1.0) << "circle off its place: " << shown[i];
        const uint8_t* px = r.picture.px(int(p.x) + 1, int(p.y));
        const int strong = m.colorIndex == 253 ? 0 : 1;  // red or green
        EXPECT_GT(px[strong], 2 * px[1 - strong])
            << "marker column not drawn at " << p.x + 1 << "," << p.y << ": " << int(px[0]) << ","
            << int(px[1]) << "," << int(px[2]);
    }
}

std::string pixelText(const PicturePoint& p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

// Renders the test world with the options and the markers into a picture
// and a web map, and checks in the browser what the page shows.
void checkPage(const std::string& world, const std::vector<std::string>& orientationOptions,
               int orientation) {
    std::vector<std::string> options = orientationOptions;
    for (const MarkerSpec& m : kMarkers)
        options.insert(options.end(), {"-marker", m.letter, std::to_string(m.x), std::to_string(m.z)});
    options.insert(options.end(), {"-webmap", "map"});
    const mf::Render r = mf::render(world, options);
    ASSERT_TRUE(r.ok) << r.out;
    ASSERT_EQ(r.geometry.orientation, orientation);
    const std::string web = r.dir + "/map";
    const int maxZoom = TilePyramid::maxZoomFor(r.picture.width, r.picture.height);
    ASSERT_GE(maxZoom, 1);  // level 0 and full resolution differ

    // The gold block's top-face row, which the picture shows in gold where
    // its stone neighbour in the row is grey; then pixels of other blocks.
    const PicturePoint gold = blockToPicture(r.geometry, kGoldX, kGoldZ);
    const uint8_t* g = r.picture.px(int(gold.x), int(gold.y));
    const uint8_t* n = r.picture.px(int(gold.x) + 4, int(gold.y));
    ASSERT_FALSE(g[0] == n[0] && g[1] == n[1] && g[2] == n[2]) << "no gold block at " << pixelText(gold);
    std::vector<PicturePoint> probes;
    for (int dx = 0; dx < 4; ++dx) probes.push_back({gold.x + dx, gold.y});
    probes.push_back({gold.x + 4, gold.y});
    probes.push_back({gold.x + 1, gold.y + 1});
    probes.push_back({r.picture.width / 3, r.picture.height / 2});
    std::string query;
    for (const PicturePoint& p : probes) query += std::to_string(p.x) + "," + std::to_string(p.y) + ";";
    const std::string view =
        std::to_string(maxZoom + 2) + "/" + std::to_string(gold.x) + "/" + std::to_string(gold.y);
    const std::vector<std::string> lines =
        report(dumpDom("file://" + web + "/index.html?selftest=" + query + "#" + view));
    ASSERT_FALSE(lines.empty()) << "no self-test report in the page";
    EXPECT_EQ(lines.back(), "done");

    // The view the fragment asked for, and the one the page writes last.
    EXPECT_EQ(withPrefix(lines, "start "),
              std::vector<std::string>{std::to_string(maxZoom + 2) + " " + pixelText(gold)});
    EXPECT_EQ(withPrefix(lines, "hash "),
              std::vector<std::string>{"#" + std::to_string(maxZoom + 1) + "/" + std::to_string(probes[0].x) +
                                       "/" + std::to_string(probes[0].y)});
    expectTiles(lines, web, maxZoom);
    // The readout: the gold block on its row, elsewhere the blocks that the
    // projection (which the renders confirm) gives.
    const std::vector<std::string> readouts = withPrefix(lines, "readout ");
    ASSERT_EQ(readouts.size(), probes.size());
    for (size_t i = 0; i < probes.size(); ++i) {
        const BlockColumn b =
            i < 4 ? BlockColumn{kGoldX, kGoldZ} : pictureToBlock(r.geometry, probes[i].x, probes[i].y);
        EXPECT_EQ(readouts[i],
                  pixelText(probes[i]) + " X " + std::to_string(b.x) + " Z " + std::to_string(b.z));
    }
    expectMarkers(lines, r);
}

TEST(WebMapBrowser, PageShowsTilesCoordinatesAndMarkers) {
    if (access(kChromium, X_OK) != 0) GTEST_SKIP() << kChromium << " is not installed";
    loadColors();
    const std::string world = writeTestWorld();
    {
        SCOPED_TRACE("North, 3 pixels a level");
        checkPage(world, {"-north", "-3"}, 0);
    }
    {
        SCOPED_TRACE("West");
        checkPage(world, {"-west"}, 3);
    }
}

}  // namespace
