// The PNG loader and the colours taken from a texture atlas.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "colors/colors.h"
#include "colors/extractcolors.h"
#include "colors/pngreader.h"
#include "testutil.h"
#include "worldbuilder.h"

namespace {

// Bytes that do not compress well.
std::vector<uint8_t> pattern(size_t n) {
    // A fixed seed makes the bytes the same in each run. They come from bits 16 to 23 of the
    // state, because the lowest bits of such a generator repeat after short cycles.
    std::vector<uint8_t> v(n);
    uint32_t s = 12345;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        v[i] = uint8_t(s >> 16);
    }
    return v;
}

// An RGBA atlas of 16 x 16 tiles held in memory.
struct Atlas {
    // All bytes start at zero, so tiles that a test does not fill are fully transparent.
    explicit Atlas(int tileSize) : tile(tileSize), width(tileSize * 16), rgba(size_t(width) * width * 4, 0) {}
    int tile, width;
    std::vector<uint8_t> rgba;
    uint8_t* px(int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; }
    // Fills tile (tx, ty) pixel by pixel; fn gets the position inside the tile.
    void fillTile(int tx, int ty, const std::function<void(int, int, uint8_t*)>& fn) {
        for (int y = 0; y < tile; ++y)
            for (int x = 0; x < tile; ++x) fn(x, y, px(tx * tile + x, ty * tile + y));
    }
    void flatTile(int tx, int ty, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        fillTile(tx, ty, [&](int, int, uint8_t* p) {
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = a;
        });
    }
    // Paints the tile that the table assigns to block id. The id must have one: entries without a
    // tile hold -1, which would index outside the picture.
    void flatTileOf(int id, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        flatTile(kTextureTiles[id][0], kTextureTiles[id][1], r, g, b, a);
    }
    // Colour type 6 is RGBA. A failed write is reported but does not stop the test, and the path
    // is returned either way.
    std::string save(const std::string& dir, const std::string& name = "terrain.png") const {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(tu::writePng(path, width, width, 6, rgba));
        return path;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// PngReader

TEST(PngReader, LoadsPicturesAsStored) {
    // rowBytes is the packed row length rounded up to whole bytes: 13 pixels of 1 bit take 2
    // bytes, and 33 pixels of 4 bits are 132 bits, so 17 bytes. For these packed pictures
    // bytesPerPixel is expected to be 0.
    const struct {
        const char* name;
        int w, h, colorType, bitDepth;
        PngFormat format;
        int bytesPerPixel;
        size_t rowBytes;
    } cases[] = {
        {"rgb", 256, 256, 2, 8, PngFormat::kRgb, 3, 256 * 3},
        {"rgba", 256, 256, 6, 8, PngFormat::kRgba, 4, 256 * 4},
        {"rgba16", 5, 3, 6, 16, PngFormat::kRgba, 8, 5 * 8},
        {"grey", 7, 4, 0, 8, PngFormat::kGrey, 1, 7},
        {"greyalpha", 7, 4, 4, 8, PngFormat::kGreyAlpha, 2, 14},
        {"palette", 9, 6, 3, 8, PngFormat::kPalette, 1, 9},
        {"palette1bit", 13, 5, 3, 1, PngFormat::kPalette, 0, 2},
        {"grey4bit", 33, 3, 0, 4, PngFormat::kGrey, 0, 17},
    };
    const std::string dir = wb::tempDir("pngreader");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels = pattern(c.rowBytes * c.h);
        // Unused bits at the end of packed rows are zero.
        const int usedBits = (c.w * c.bitDepth) % 8;
        // Clears the padding so that the whole buffer can be compared. For 13 one-bit pixels 5
        // bits of the last byte are used and the mask is 0xF8; for 33 four-bit pixels 4 are used
        // and it is 0xF0.
        if (usedBits != 0)
            for (int y = 0; y < c.h; ++y) pixels[c.rowBytes * (y + 1) - 1] &= uint8_t(0xFF << (8 - usedBits));
        const std::string path = dir + "/" + c.name + ".png";
        ASSERT_TRUE(tu::writePng(path, c.w, c.h, c.colorType, pixels, c.bitDepth));
        PngReader png(path.c_str());
        // Must stop the test on failure, since the comparison below reads through this pointer.
        ASSERT_NE(png.imageData, nullptr);
        EXPECT_EQ(png.width, c.w);
        EXPECT_EQ(png.height, c.h);
        EXPECT_EQ(png.format, c.format);
        EXPECT_EQ(png.bitDepth, c.bitDepth);
        EXPECT_EQ(png.bytesPerPixel, c.bytesPerPixel);
        // Samples as stored: 16-bit high byte first, palette indices, packed
        // rows for pictures of less than 8 bits per pixel.
        if (c.bitDepth >= 8) {
            EXPECT_EQ(size_t(c.w) * c.bytesPerPixel, c.rowBytes);
        }
        EXPECT_EQ(memcmp(png.imageData.get(), pixels.data(), pixels.size()), 0);
    }
}

TEST(PngReader, FailuresLeaveNoPicture) {
    const std::string dir = wb::tempDir("pngfail");
    const std::string text = dir + "/text.png";
    const std::string shortFile = dir + "/short.png";
    const std::string truncated = dir + "/truncated.png";
    wb::writeFile(text, std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
    // Only the first four of the eight signature bytes.
    wb::writeFile(shortFile, std::vector<uint8_t>{0x89, 'P', 'N', 'G'});
    // A picture whose pixel data stops halfway.
    const std::string whole = dir + "/whole.png";
    ASSERT_TRUE(tu::writePng(whole, 64, 64, 6, pattern(64 * 64 * 4)));
    std::vector<uint8_t> bytes = wb::readFile(whole);
    // Makes sure that half the file still holds the complete header, so the cut falls in the pixel
    // data and not before it.
    ASSERT_GT(bytes.size(), 1000u);
    bytes.resize(bytes.size() / 2);
    wb::writeFile(truncated, bytes);

    // A missing file, a wrong signature, a cut signature and cut pixel data must all end in the
    // same empty state, not in partly filled fields.
    for (const std::string& path : {dir + "/missing.png", text, shortFile, truncated}) {
        SCOPED_TRACE(path);
        PngReader png(path.c_str());
        EXPECT_EQ(png.imageData, nullptr);
        EXPECT_EQ(png.format, PngFormat::kOther);
        EXPECT_EQ(png.width, 0);
        EXPECT_EQ(png.height, 0);
        EXPECT_EQ(png.bitDepth, 0);
        EXPECT_EQ(png.bytesPerPixel, 0);
    }
}

// ---------------------------------------------------------------------------
// getTileRGBA

TEST(TileColor, BlocksWithoutTileGiveNothing) {
    Atlas atlas(1);
    // Every tile gets visible pixels, so a false result can only come from the block having no
    // tile.
    for (auto& v : atlas.rgba) v = 200;
    for (int id : {0, 36, 50, 55, 123, 230, 255}) {
        // Starting at 9 shows that the call writes zeros even when it returns false. The OR below
        // is 0 only if all five are.
        int r = 9, g = 9, b = 9, a = 9, noise = 9;
        EXPECT_FALSE(getTileRGBA(atlas.rgba.data(), 1, id, r, g, b, a, noise)) << id;
        EXPECT_EQ(r | g | b | a | noise, 0) << id;
    }
}

TEST(TileColor, NoiseMeasuresTheSpread) {
    // The expected noise is the variance times 8 over (n * n - 1) / 12, in whole numbers, for n
    // counted pixels. For the ramp n = 256, so the divisor is 5461 and the variance 5461.25, which
    // gives 8. The mean of 127.5 truncates to 127.
    const struct {
        const char* name;
        int tile;
        std::function<void(int, int, uint8_t*)> fill;
        int r, g, b, a, noise;
        bool ok;
    } cases[] = {
        // Every grey value 0..255 once: the variance of 1..n, so noise 8.
        {"grey ramp", 16,
         [](int x, int y, uint8_t* p) {
             p[0] = p[1] = p[2] = uint8_t(y * 16 + x);
             p[3] = 255;
         },
         127, 127, 127, 255, 8, true},
        {"flat", 16,
         [](int, int, uint8_t* p) {
             p[0] = 90;
             p[1] = 80;
             p[2] = 70;
             p[3] = 255;
         },
         90, 80, 70, 255, 0, true},
        // Transparent pixels count for nothing.
        {"half transparent", 16,
         [](int x, int, uint8_t* p) {
             p[0] = 90;
             p[1] = 80;
             p[2] = 70;
             // Alpha is averaged over the counted pixels too: 100 here, where all 256 pixels would
             // give 50.
             p[3] = x < 8 ? 0 : 100;
         },
         90, 80, 70, 100, 0, true},
        {"fully transparent", 16,
         [](int, int, uint8_t* p) {
             // A visible colour under zero alpha, so the zeros expected below show that it was
             // ignored.
             p[0] = p[1] = p[2] = 200;
             p[3] = 0;
         },
         0, 0, 0, 0, 0, false},
        // Four pixels, two black and two white: the divisor is 1 and noise saturates.
        {"saturated", 2,
         [](int x, int, uint8_t* p) {
             // The variance is 127.5 squared, 16256.25; times 8 over a divisor of (16 - 1) / 12 =
             // 1 that is far above 255.
             p[0] = p[1] = p[2] = x ? 255 : 0;
             p[3] = 255;
         },
         127, 127, 127, 255, 255, true},
        // Three counted pixels: the divisor is 0 and so is the noise.
        {"three pixels", 2,
         [](int x, int y, uint8_t* p) {
             p[0] = p[1] = p[2] = x ? 255 : 0;
             // Drops one white pixel, leaving 0, 255, 0 with a mean of 85. The divisor (9 - 1) /
             // 12 is 0 in whole numbers, so this case also guards against a division by zero.
             p[3] = (x && y) ? 0 : 255;
         },
         85, 85, 85, 255, 0, true},
        {"averages truncate", 2,
         [](int x, int y, uint8_t* p) {
             // Red is 0, 1, 1, 2 with a mean of 1; green is 0, 3, 0, 3 with a mean of 1.5, cut to
             // 1; alpha averages 201.
             p[0] = uint8_t(x + y);
             p[1] = 3 * x;
             p[2] = 0;
             p[3] = uint8_t(200 + x + y);
         },
         1, 1, 0, 201, 8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Atlas atlas(c.tile);
        atlas.fillTile(1, 0, c.fill);  // the stone tile
        // Left without values, because the call is expected to set all five whether it returns
        // true or false.
        int r, g, b, a, noise;
        EXPECT_EQ(getTileRGBA(atlas.rgba.data(), c.tile, 1, r, g, b, a, noise), c.ok);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(noise, c.noise);
    }
}

TEST(TileColor, HugeTilesKeepAWellDefinedNoise) {
    // 216 x 216 = 46656 counted pixels: n * n does not fit 32 bits.
    Atlas atlas(216);
    atlas.fillTile(1, 0, [](int x, int, uint8_t* p) {
        p[0] = p[1] = p[2] = x < 108 ? 0 : 255;
        p[3] = 255;
    });
    int r, g, b, a, noise;
    ASSERT_TRUE(getTileRGBA(atlas.rgba.data(), 216, 1, r, g, b, a, noise));
    EXPECT_EQ(r, 127);
    EXPECT_EQ(a, 255);
    // Spread about 16256 against a divisor of (n * n - 1) / 12 = 181398528.
    EXPECT_EQ(noise, 0);

    // The same half black, half white tile at 16 x 16 pixels.
    int r2, g2, b2, a2, noise2;
    // The spread per pixel is the same as in the large tile, so only the pixel count accounts for
    // the different noise.
    Atlas small(16);
    small.fillTile(1, 0, [](int x, int, uint8_t* p) {
        p[0] = p[1] = p[2] = x < 8 ? 0 : 255;
        p[3] = 255;
    });
    ASSERT_TRUE(getTileRGBA(small.rgba.data(), 16, 1, r2, g2, b2, a2, noise2));
    EXPECT_EQ(noise2, 23);  // 16256.25 * 8 / 5461
}

// ---------------------------------------------------------------------------
// extractColors

TEST(ExtractColors, OnePixelTiles) {
    // extractColors changes the global colour table, so the test starts from its defaults and
    // keeps a copy to tell changed entries from untouched ones.
    tu::resetGlobals();
    uint8_t before[256][8];
    memcpy(before, colors, sizeof before);
    Atlas atlas(1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = atlas.px(x, y);
            // Red encodes the tile's column and green its row, so a colour read from the wrong
            // tile shows. The largest value is 10 + 15 * 15 = 235, which leaves room for the lift
            // of 10 without saturating.
            p[0] = uint8_t(10 + x * 15);
            p[1] = uint8_t(10 + y * 15);
            p[2] = uint8_t((x * 7 + y * 11) & 255);
            p[3] = 200;
        }
    const std::string path = atlas.save(wb::tempDir("onepixel"));
    ASSERT_TRUE(extractColors(path.c_str()));

    for (int id = 0; id < 256; ++id) {
        SCOPED_TRACE("block " + std::to_string(id));
        const uint8_t* c = colors[id];
        const int tx = kTextureTiles[id][0], ty = kTextureTiles[id][1];
        if (tx == -1) {
            // A block without a tile keeps all eight bytes, not just its colour.
            EXPECT_EQ(memcmp(c, before[id], 8), 0);
            continue;
        }
        const uint8_t* p = atlas.px(tx, ty);
        // The fence, block 85, is lightened by 10 in each colour channel.
        const int lift = id == 85 ? 10 : 0;
        EXPECT_EQ(c[PRED], p[0] + lift);
        EXPECT_EQ(c[PGREEN], p[1] + lift);
        EXPECT_EQ(c[PBLUE], p[2] + lift);
        // A default alpha of 254 survives. Otherwise the tile's alpha is scaled by the table's
        // third value in tenths: a factor of 5 turns 200 into 100.
        EXPECT_EQ(c[PALPHA], before[id][PALPHA] == 254 ? 254 : 200 * kTextureTiles[id][2] / 10);
        EXPECT_EQ(c[NOISE], 0);
        // Computed from the stored colour, so for the fence after the lift.
        EXPECT_EQ(c[BRIGHTNESS], colorBrightness(c[PRED], c[PGREEN], c[PBLUE]));
    }
    // A few literal results: stone takes the tile's alpha, glass half of it,
    // the fire three tenths, the rose keeps 254, the torch keeps its colour.
    EXPECT_EQ(colors[1][PALPHA], 200);
    EXPECT_EQ(colors[20][PALPHA], 100);
    EXPECT_EQ(colors[51][PALPHA], 60);
    EXPECT_EQ(colors[38][PALPHA], 254);
    // Spelled out rather than taken from the table: tile column 5 gives 85, and the lift makes it
    // 95.
    EXPECT_EQ(colors[85][PRED], 10 + 5 * 15 + 10);
    EXPECT_EQ(memcmp(colors[50], before[50], 8), 0);
    // Ids without a default colour get one from their tiles.
    for (int id : {19, 47, 68, 69, 70, 72, 77}) EXPECT_NE(colors[id][PALPHA], 0) << id;
}

TEST(ExtractColors, FlatTiles) {
    tu::resetGlobals();
    uint8_t before[256][8];
    memcpy(before, colors, sizeof before);
    Atlas atlas(16);
    atlas.flatTileOf(1, 128, 64, 32, 255);     // stone
    atlas.flatTileOf(20, 200, 210, 220, 255);  // glass
    atlas.flatTileOf(38, 250, 10, 20, 255);    // rose: keeps alpha 254
    // A tile alpha well below 254 shows that the kept value does not come from the picture.
    atlas.flatTileOf(37, 240, 230, 5, 90);     // dandelion: keeps alpha 254
    atlas.flatTileOf(85, 250, 100, 0, 255);    // fence: lightened, saturating
    // The dirt tile stays fully transparent.
    const std::string path = atlas.save(wb::tempDir("flat"));
    ASSERT_TRUE(extractColors(path.c_str()));

    // Glass halves 255 to 127.5, cut to 127. The fence's red 250 + 10 stops at 255, its other
    // channels become 110 and 10, and nine tenths of its alpha are 229.5, cut to 229.
    const struct {
        int id, r, g, b, a;
    } expected[] = {
        {1, 128, 64, 32, 255},  {20, 200, 210, 220, 127}, {38, 250, 10, 20, 254},
        {37, 240, 230, 5, 254}, {85, 255, 110, 10, 229},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE("block " + std::to_string(e.id));
        EXPECT_EQ(colors[e.id][PRED], e.r);
        EXPECT_EQ(colors[e.id][PGREEN], e.g);
        EXPECT_EQ(colors[e.id][PBLUE], e.b);
        EXPECT_EQ(colors[e.id][PALPHA], e.a);
        EXPECT_EQ(colors[e.id][NOISE], 0);
        EXPECT_EQ(colors[e.id][BRIGHTNESS], colorBrightness(e.r, e.g, e.b));
    }
    // A tile with no visible pixel yields no colour, so the default entry must stay whole instead
    // of turning black.
    EXPECT_EQ(memcmp(colors[3], before[3], 8), 0);    // transparent tile
    EXPECT_EQ(memcmp(colors[50], before[50], 8), 0);  // torch
}

TEST(ExtractColors, RefusedPictures) {
    const std::string dir = wb::tempDir("refused");
    // Each picture is a valid PNG with one unsuitable property: not square, a side not divisible
    // by 16, no alpha channel, or 16-bit samples. channels counts bytes per pixel, hence 8 for the
    // deep one.
    const struct {
        const char* name;
        int w, h, colorType, bitDepth, channels;
    } cases[] = {
        {"wide", 256, 128, 6, 8, 4}, {"not16", 250, 250, 6, 8, 4}, {"rgb", 256, 256, 2, 8, 3},
        {"deep", 16, 16, 6, 16, 8},  {"grey", 16, 16, 0, 8, 1},    {"palette", 16, 16, 3, 8, 1},
    };
    std::vector<std::string> paths = {dir + "/missing.png"};
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.name + ".png";
        ASSERT_TRUE(tu::writePng(path, c.w, c.h, c.colorType,
                                 std::vector<uint8_t>(size_t(c.w) * c.h * c.channels, 200), c.bitDepth))
            << c.name;
        paths.push_back(path);
    }
    const std::string text = dir + "/text.png";
    wb::writeFile(text, std::vector<uint8_t>(100, 'x'));
    paths.push_back(text);

    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        // Reset for each path, so that a change made by one picture cannot hide in the next one's
        // copy.
        tu::resetGlobals();
        uint8_t before[256][8];
        memcpy(before, colors, sizeof before);
        // Starts as true, so the check below fails unless the call really ran and returned false.
        bool ok = true;
        const std::string out = tu::capture([&] { ok = extractColors(path.c_str()); });
        EXPECT_FALSE(ok);
        // A refusal must print nothing; the return value alone reports it.
        EXPECT_EQ(out, "");
        // The whole table is compared, so a refusal after some entries were already changed would
        // be noticed.
        EXPECT_EQ(memcmp(before, colors, sizeof before), 0);
    }
}
