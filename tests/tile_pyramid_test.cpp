// The web map's tile pyramid: the full-resolution level gives back the
// picture, every lower level is the alpha-weighted halving of the one above
// (checked against a plain reference computation), wholly transparent
// tiles are left out, level 0 is one tile, and failures name the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/workers.h"
#include "output/tile_pyramid.h"
#include "pyramid_reference.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

using pr::expectLevel;
using pr::halve;
using pr::kSide;
using pr::Picture;

// Random pixels, with stretches of every kind: opaque, partly transparent,
// and transparent ones that still carry colour (which must not count).
// Where empty(x, y) holds the picture is wholly transparent.
template <class Empty>
Picture makePicture(int64_t width, int64_t height, uint32_t seed, Empty empty) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgba.resize(size_t(width * height) * 4);
    std::mt19937 rng(seed);
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            uint8_t* o = &p.rgba[size_t(y * width + x) * 4];
            for (int k = 0; k < 3; ++k) o[k] = uint8_t(rng());
            const uint32_t kind = (uint32_t(x / 7) * 31 + uint32_t(y / 5) * 17 + rng() % 3) % 4;
            o[3] = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
            if (empty(x, y)) o[3] = 0;
        }
    }
    return p;
}

// Feeds the picture's rows in bands of the given sizes, used in turn.
bool feed(TilePyramid& pyramid, const Picture& p, const std::vector<int64_t>& bands) {
    int64_t row = 0;
    for (size_t i = 0; row < p.height; ++i) {
        const int64_t n = std::min(bands[i % bands.size()], p.height - row);
        if (!pyramid.addRows(&p.rgba[size_t(row * p.width) * 4], n, size_t(p.width) * 4)) return false;
        row += n;
    }
    return pyramid.finish();
}

struct WorkerCount {
    explicit WorkerCount(unsigned n) { setWorkerOverride(n); }
    ~WorkerCount() { setWorkerOverride(0); }
};

struct PyramidCase {
    int64_t width, height;
    std::vector<int64_t> bands;  // row counts fed in turn
    bool holes;                  // whole tile-sized areas left transparent
};

TEST(TilePyramid, EveryLevelMatchesTheReferenceHalving) {
    const WorkerCount workers(4);
    const std::vector<PyramidCase> cases = {
        {1, 1, {1}, false},
        {200, 131, {7, 1, 60}, false},             // smaller than a tile
        {1000, 300, {256}, true},                  // wider than tall
        {301, 1029, {3, 300, 1, 255, 257}, true},  // taller than wide, odd
        {513, 511, {511}, true},                   // just past a tile side
        {1024, 256, {100, 100, 100}, false},       // exact tiles
    };
    uint32_t seed = 1;
    for (const PyramidCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Holes: a block of tiles at full resolution, and the right part
        // of the picture, so that some tiles of lower levels are empty too.
        const Picture picture = makePicture(c.width, c.height, seed++, [&](int64_t x, int64_t y) {
            return c.holes && ((x >= 256 && x < 768 && y < 512) || x >= c.width - 300);
        });
        const std::string dir = wb::tempDir("pyramid") + "/web/tiles";
        TilePyramid pyramid(dir, c.width, c.height);
        const int maxZoom = TilePyramid::maxZoomFor(c.width, c.height);
        ASSERT_EQ(pyramid.maxZoom(), maxZoom);
        ASSERT_TRUE(feed(pyramid, picture, c.bands));

        int64_t tiles = 0;
        Picture level = picture;
        for (int z = maxZoom; z >= 0; --z) {
            SCOPED_TRACE("level " + std::to_string(z));
            expectLevel(dir, z, level, tiles);
            if (z > 0) level = halve(level);
        }
        // The lowest level fits one tile and holds a pixel of the picture.
        EXPECT_LE(level.width, kSide);
        EXPECT_LE(level.height, kSide);
        EXPECT_TRUE(tu::exists(dir + "/0/0/0.png"));
        EXPECT_EQ(pyramid.tilesWritten(), tiles);
        EXPECT_EQ(tu::listDir(dir).size(), size_t(maxZoom) + 1);
    }
}

// The halving by hand: transparent pixels, whatever colour they carry, do
// not darken their neighbours; colour and alpha round to nearest.
TEST(TilePyramid, TransparentPixelsDoNotDarkenTheirNeighbours) {
    using Px = std::vector<int>;
    const struct {
        Px a, b, c, d;  // upper left, upper right, lower left, lower right
        Px want;
    } cases[] = {
        {{200, 100, 50, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {200, 100, 50, 64}},
        {{10, 20, 30, 255}, {255, 255, 255, 0}, {255, 255, 255, 0}, {255, 255, 255, 0}, {10, 20, 30, 64}},
        {{0, 0, 0, 128}, {255, 255, 255, 128}, {0, 0, 0, 0}, {0, 0, 0, 0}, {128, 128, 128, 64}},  // 127.5 up
        {{0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {101, 0, 0, 1}, {51, 0, 0, 1}},  // 50.5 and 0.5 up
        {{9, 9, 9, 3}, {9, 9, 9, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {9, 9, 9, 2}},     // alpha 1.5 up
        {{40, 80, 120, 255}, {40, 80, 120, 255}, {40, 80, 120, 255}, {40, 80, 120, 255}, {40, 80, 120, 255}},
    };
    const int n = int(sizeof cases / sizeof cases[0]);
    Picture p;
    p.width = 257;  // level 1 is the picture, level 0 its halving
    p.height = 2;
    p.rgba.assign(size_t(p.width * p.height) * 4, 0);
    auto set = [&](int x, int y, const Px& v) {
        for (int k = 0; k < 4; ++k) p.rgba[size_t(y * p.width + x) * 4 + k] = uint8_t(v[k]);
    };
    for (int i = 0; i < n; ++i) {
        set(2 * i, 0, cases[i].a);
        set(2 * i + 1, 0, cases[i].b);
        set(2 * i, 1, cases[i].c);
        set(2 * i + 1, 1, cases[i].d);
    }
    const std::string dir = wb::tempDir("halving") + "/tiles";
    TilePyramid pyramid(dir, p.width, p.height);
    ASSERT_TRUE(feed(pyramid, p, {1}));
    tu::Image t;
    ASSERT_TRUE(tu::readPng(dir + "/0/0/0.png", t));
    for (int i = 0; i < n; ++i) {
        const uint8_t* g = t.px(i, 0);
        EXPECT_EQ((Px{g[0], g[1], g[2], g[3]}), cases[i].want) << "case " << i;
    }
}

TEST(TilePyramid, MaxZoomIsTheFirstLevelThatHoldsTheLongerSide) {
    const struct {
        int64_t w, h;
        int z;
    } cases[] = {{1, 1, 0}, {256, 256, 0}, {257, 1, 1}, {1, 512, 1}, {513, 10, 2}, {3000, 70000, 9}};
    for (const auto& c : cases) EXPECT_EQ(TilePyramid::maxZoomFor(c.w, c.h), c.z) << c.w << "x" << c.h;
}

// Failures name the file and the reason, and stick.
TEST(TilePyramid, FailuresNameTheFileAndTheReason) {
    const Picture picture = makePicture(300, 300, 7, [](int64_t, int64_t) { return false; });
    struct Case {
        const char* what;
        std::string (*prepare)(const std::string& dir);  // returns the message expected
    };
    const Case cases[] = {
        {"a file where a column directory goes",
         [](const std::string& dir) {
             wb::makeDirs(dir + "/1");
             wb::writeFile(dir + "/1/0", {1});
             return "Error creating directory '" + dir + "/1/0': Not a directory.\n";
         }},
        {"a full disk",
         [](const std::string& dir) {
             wb::makeDirs(dir + "/1/0");
             if (symlink("/dev/full", (dir + "/1/0/0.png").c_str()) != 0) return std::string();
             return "Error writing to '" + dir + "/1/0/0.png': No space left on device.\n";
         }},
        {"a file where a directory above the tiles goes",
         [](const std::string& dir) {
             wb::makeDirs(dir);
             wb::writeFile(dir + "/file", {1});
             return "Error creating directory '" + dir + "/file': Not a directory.\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = wb::tempDir("pyramid-fail");
        const std::string want = c.prepare(base + "/tiles");
        if (want.empty() || !tu::exists("/dev/full")) continue;
        const std::string dir =
            base + (want.find("/file'") != std::string::npos ? "/tiles/file/more/tiles" : "/tiles");
        TilePyramid pyramid(dir, picture.width, picture.height);
        bool first = true, second = true;
        const std::string out = tu::capture([&] {
            first = pyramid.addRows(picture.rgba.data(), 300, 300 * 4);
            second = pyramid.addRows(picture.rgba.data(), 0, 300 * 4);
        });
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
        EXPECT_FALSE(pyramid.finish());
        EXPECT_EQ(out, want);
    }
}

TEST(TilePyramid, RowsBeyondThePictureOrMissingRowsFail) {
    const Picture picture = makePicture(10, 10, 3, [](int64_t, int64_t) { return false; });
    const std::string dir = wb::tempDir("pyramid-rows");
    {
        TilePyramid pyramid(dir + "/a", 10, 9);
        bool ok = true;
        const std::string out = tu::capture([&] { ok = pyramid.addRows(picture.rgba.data(), 10, 40); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(out, "Error: 10 rows given for a picture of 9 rows.\n");
    }
    {
        TilePyramid pyramid(dir + "/b", 10, 10);
        ASSERT_TRUE(pyramid.addRows(picture.rgba.data(), 4, 40));
        bool ok = true;
        const std::string out = tu::capture([&] { ok = pyramid.finish(); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(out, "Error: only 4 of the picture's 10 rows were given for the tiles.\n");
        EXPECT_FALSE(tu::exists(dir + "/b/0/0/0.png"));
    }
}

}  // namespace
