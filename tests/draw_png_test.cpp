// Canvas geometry, block sprites and the special block shapes, checked pixel
// by pixel on small canvases.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/layer_options.h"
#include "app/settings.h"
#include "colors/biome_state.h"
#include "colors/colors.h"
#include "output/canvas.h"
#include "output/picture_output.h"
#include "output/sprites.h"
#include "testutil.h"
#include "world/terrain.h"

#if defined(__SANITIZE_ADDRESS__)
// The allocation-failure tests ask for absurd canvas sizes; let the
// allocator answer with null as the plain C library does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

using Px = std::array<int, 4>;

Px px(int x, int y) {
    const uint8_t* p = canvasPixel(x, y);
    // No real channel is negative, so a position outside the canvas can never compare equal to an
    // expected colour.
    if (p == nullptr) return {-1, -1, -1, -1};
    return {p[0], p[1], p[2], p[3]};
}

// Writes through canvasPixel() without a null check, so w and h must not exceed the canvas.
void fill(int w, int h, Px c) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int i = 0; i < 4; ++i) canvasPixel(x, y)[i] = static_cast<uint8_t>(c[i]);
}

void setEntry(int id, int r, int g, int b, int a, int noise) {
    colors[id][PRED] = static_cast<uint8_t>(r);
    colors[id][PGREEN] = static_cast<uint8_t>(g);
    colors[id][PBLUE] = static_cast<uint8_t>(b);
    colors[id][PALPHA] = static_cast<uint8_t>(a);
    colors[id][NOISE] = static_cast<uint8_t>(noise);
    // Brightness is stored beside the colour and enters both shading and noise. Changing the
    // colour without it would leave the entry with the brightness of the old one.
    colors[id][BRIGHTNESS] = colorBrightness(r, g, b);
}

// A fresh zeroed canvas of w x h pixels.
void canvas(int w, int h) {
    // false asks for the whole canvas in memory, which the helpers above need. Tests call this
    // repeatedly to start again from zeroed pixels.
    tu::capture([&] { ASSERT_TRUE(createImageBuffer(w, h, false)); });
}

class DrawTest : public ::testing::Test {
protected:
    // Tests write straight into colors and g_Settings, and several rely on the default entries, so
    // both are restored before each test along with the canvas.
    void SetUp() override {
        tu::resetGlobals();
        releaseCanvasState();
    }
    void TearDown() override { releaseCanvasState(); }
};

// ---- Geometry ----------------------------------------------------------------

TEST_F(DrawTest, CalcImageSize) {
    struct Case {
        int cx, cz;
        unsigned levels;
        int offsetY;
        bool piece;
        int w, h;
        uint64_t bytes;
    };
    // The rows fit width = (cx + cz) * 32 + 10 and height = (cx + cz) * 16 + levels * offsetY +
    // 10, with 3 in place of 10 for a piece. One chunk of 128 levels at offset 2 gives 64 + 10 =
    // 74 and 32 + 256 + 10 = 298, thus 74 * 4 * 298 = 88208 bytes.
    const Case cases[] = {
        {1, 1, 128, 2, false, 74, 298, 88208},
        {1, 1, 128, 2, true, 67, 291, 67ull * 4 * 291},
        {1, 1, 128, 3, false, 74, 426, 74ull * 4 * 426},
        {3, 2, 64, 2, false, 170, 218, 170ull * 4 * 218},
        // Sizes beyond 32 bits: the outputs saturate, the byte count too.
        {1 << 30, 1 << 30, 128, 2, false, INT_MAX, INT_MAX, UINT64_MAX},
    };
    for (const Case& c : cases) {
        g_Settings.offsetY = c.offsetY;
        int w = 0, h = 0;
        EXPECT_EQ(calcImageSize(c.cx, c.cz, c.levels, g_Settings.offsetY, w, h, c.piece), c.bytes)
            << c.cx << "," << c.cz;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    // A large but representable picture keeps its exact 64-bit size.
    int w = 0, h = 0;
    // 80000 * 32 + 10 = 2560010 and 80000 * 16 + 256 + 10 = 1280266. Both sides fit an int while
    // the byte count is far beyond 32 bits, so the product has to be formed in 64 bits.
    EXPECT_EQ(calcImageSize(40000, 40000, 128, g_Settings.offsetY, w, h, false), 2560010ull * 4 * 1280266);
}

TEST_F(DrawTest, PictureExtentKeepsSidesBeyond32Bits) {
    struct Case {
        int64_t cx, cz;
        unsigned levels;
        bool piece;
        int64_t w, h;
    };
    // Uses the default offsetY, which must be 2 for 32 + 128 * 2 + 10 = 298. For 2^30 chunks each
    // way the sum is 2^31, giving 2^36 + 10 and 2^35 + 266. With INT64_MAX even cx + cz overflows,
    // and the result must stop at the limit instead of wrapping to the other sign.
    const Case cases[] = {
        {1, 1, 128, false, 74, 298},
        {1, 1, 128, true, 67, 291},
        // Where calcImageSize saturates, the extent is exact.
        {1 << 30, 1 << 30, 128, false, (int64_t(1) << 36) + 10, (int64_t(1) << 35) + 266},
        {int64_t(1) << 27, int64_t(1) << 27, 0, true, (int64_t(1) << 33) + 3, (int64_t(1) << 32) + 3},
        // Beyond 64 bits the sides are pinned, both ways.
        {INT64_MAX, INT64_MAX, 128, false, INT64_MAX, INT64_MAX},
        {INT64_MIN, INT64_MIN, 0, false, INT64_MIN, INT64_MIN},
    };
    for (const Case& c : cases) {
        const PictureExtent e = pictureExtent(c.cx, c.cz, c.levels, g_Settings.offsetY, c.piece);
        EXPECT_EQ(e.width, c.w) << c.cx << "," << c.cz;
        EXPECT_EQ(e.height, c.h) << c.cx << "," << c.cz;
    }
}

TEST_F(DrawTest, CreateImageBufferSetsUpZeroedCanvas) {
    std::string out = tu::capture([] { EXPECT_TRUE(createImageBuffer(74, 298, false)); });
    EXPECT_EQ(out, "Image dimensions are 74x298, 32bpp, 0.08MiB\n");
    CanvasState s = canvasState();
    EXPECT_EQ(s.width, 74);
    EXPECT_EQ(s.height, 298);
    EXPECT_EQ(s.localWidth, 74);
    EXPECT_EQ(s.localHeight, 298);
    EXPECT_EQ(s.capacity, 88208);
    ASSERT_TRUE(s.allocated);
    const uint8_t* p = canvasPixel(0, 0);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 88208), std::vector<uint8_t>(88208, 0));
    // The first column and the first row past the end give null, which is what px() relies on to
    // mark outside positions.
    EXPECT_EQ(canvasPixel(74, 0), nullptr);
    EXPECT_EQ(canvasPixel(0, 298), nullptr);

    // With the disk cache no canvas memory is taken; pieces bring their own.
    out = tu::capture([] { EXPECT_TRUE(createImageBuffer(1354, 938, true)); });
    // The message gives the size of the whole picture, 1354 * 938 * 4 bytes, although none of it
    // is allocated.
    EXPECT_EQ(out, "Image dimensions are 1354x938, 32bpp, 4.84MiB\n");
    EXPECT_FALSE(canvasState().allocated);
}

TEST_F(DrawTest, CanvasTooLargeOrOutOfMemoryFails) {
    // 600000000 * 4 bytes per row is more than 2^31, so the size is refused even though there are
    // just 10 rows. The second size has rows of 2147483644 bytes, passes that check and fails at
    // the allocation, hence the other message.
    std::string out = tu::capture([] { EXPECT_FALSE(createImageBuffer(600000000u, 10, false)); });
    EXPECT_EQ(out, "Error: a 600000000x10 picture is too large.\n");
    out = tu::capture([] { EXPECT_FALSE(createImageBuffer(536870911u, 2147483647u, false)); });
    EXPECT_NE(out.find("Error: not enough memory for a 536870911x2147483647 picture.\n"), std::string::npos)
        << out;
    EXPECT_FALSE(canvasState().allocated);
}

TEST_F(DrawTest, PictureSizeOk) {
    struct Case {
        int64_t w, h;
        bool tiles, ok;
    };
    // A single picture may have sides from 1 to 1000000. Tiles lift that limit, but a side must
    // still fit an int and a padded row must stay below 2^31 bytes. 536870000 * 4 = 2147480000
    // would pass by itself, so it is the padding that takes that row over.
    const Case cases[] = {
        {74, 298, false, true},          {1000000, 1000000, false, true},
        {1000001, 10, false, false},     {10, 1000001, false, false},
        {0, 10, false, false},           {10, -1, false, false},
        {1000001, 10, true, true},       {536000000, 2147483647, true, true},
        {536870000, 10, true, false},  // padded tile row exceeds 2^31 bytes
        {10, 2147483648ll, true, false}, {0, 10, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pictureSizeOk(c.w, c.h, c.tiles), c.ok) << c.w << "x" << c.h << " tiles " << c.tiles;
}

// ---- Full block and shading ----------------------------------------------------

TEST_F(DrawTest, FullBlockShading) {
    struct Case {
        Px entry;  // r, g, b, alpha (noise 0)
        float f;
        bool blendAll;
        Px top, left, right;
    };
    // The left side is the top colour minus 27 and the right side minus 17, so 128 gives 101 and
    // 111. The top is clamped before the sides are derived: at f 300 it stops at 255 and the left
    // side is 255 - 27 = 228. In the black row 20 - 27 is held at 0 while 20 - 17 gives 3.
    const Case cases[] = {
        {{128, 128, 128, 255}, 0, false, {128, 128, 128, 255}, {101, 101, 101, 255}, {111, 111, 111, 255}},
        {{128, 128, 128, 255}, 0, true, {128, 128, 128, 255}, {101, 101, 101, 255}, {111, 111, 111, 255}},
        {{128, 128, 128, 255}, -300, false, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
        {{128, 128, 128, 255}, 300, false, {255, 255, 255, 255}, {228, 228, 228, 255}, {238, 238, 238, 255}},
        // A black entry follows the brightness value by 0.2099999934: 100 gives 20.
        {{0, 0, 0, 255}, 100, false, {20, 20, 20, 255}, {0, 0, 0, 255}, {3, 3, 3, 255}},
    };
    for (const Case& c : cases) {
        canvas(8, 8);
        // Alpha 77 makes a leftover visible: an opaque sprite has to replace all four channels,
        // and pixels around it have to keep theirs.
        fill(8, 8, {9, 50, 200, 77});  // whatever the canvas held
        setEntry(1, c.entry[0], c.entry[1], c.entry[2], c.entry[3], 0);
        g_Settings.blendAll = c.blendAll;
        setPixel(2, 3, 1, c.f, spriteOptions());
        for (int dx = 0; dx < 4; ++dx) {
            EXPECT_EQ(px(2 + dx, 3), c.top) << "f " << c.f << " dx " << dx;
            for (int dy = 1; dy < 4; ++dy) EXPECT_EQ(px(2 + dx, 3 + dy), dx < 2 ? c.left : c.right) << c.f;
        }
        // Nothing outside the 4 x 4 square.
        EXPECT_EQ(px(1, 3), (Px{9, 50, 200, 77}));
        EXPECT_EQ(px(6, 6), (Px{9, 50, 200, 77}));
        EXPECT_EQ(px(2, 7), (Px{9, 50, 200, 77}));
    }
}

TEST_F(DrawTest, TranslucentBlockBlendsWithItself) {
    canvas(8, 8);
    setPixel(0, 0, 9, 0, spriteOptions());  // default water: 38, 92, 225, alpha 36
    EXPECT_EQ(px(0, 0), (Px{38, 92, 225, 36}));
    EXPECT_EQ(px(3, 0), (Px{38, 92, 225, 36}));
    setPixel(0, 0, 9, 0, spriteOptions());
    // The second layer adds (255 - 36) * 36 / 255 = 30 to the alpha, giving 66. The colour stays
    // the same, since it is mixed with itself.
    EXPECT_EQ(px(0, 0), (Px{38, 92, 225, 66}));
    EXPECT_EQ(px(1, 2), (Px{11, 65, 198, 66}));
    EXPECT_EQ(px(2, 3), (Px{21, 75, 208, 66}));
}

TEST_F(DrawTest, FlowerOverwritesUnlessBlendAll) {
    const int spots[4][2] = {{1, 1}, {3, 1}, {2, 2}, {1, 3}};
    for (int blendAll = 0; blendAll < 2; ++blendAll) {
        canvas(4, 4);
        fill(4, 4, {0, 0, 255, 255});
        g_Settings.blendAll = static_cast<uint8_t>(blendAll);
        setPixel(0, 0, 38, 0, spriteOptions());  // rose: 255, 0, 0, alpha 254
        // Blending alpha 254 over opaque blue gives 255 * 254 / 255 = 254 for red and 255 * 1 /
        // 255 = 1 for blue. Overwriting stores the entry as it is, so its alpha of 254 lowers that
        // of an opaque canvas.
        const Px expected = blendAll ? Px{254, 0, 1, 255} : Px{255, 0, 0, 254};
        int written = 0;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                bool spot = false;
                // The test also visits the pixels between the spots, which must keep the
                // background in both modes.
                for (auto& s : spots) spot = spot || (s[0] == x && s[1] == y);
                written += spot;
                EXPECT_EQ(px(x, y), (spot ? expected : Px{0, 0, 255, 255}))
                    << x << "," << y << " blendAll " << blendAll;
            }
        }
        EXPECT_EQ(written, 4);
    }
}

// Every shape group: which pixels it writes, in which colour, and whether
// blend-all off overwrites them. The entry is half transparent, the canvas
// opaque, so overwriting and blending give different pixels.
TEST_F(DrawTest, ShapesTable) {
    struct Shape {
        std::vector<int> ids;
        const char* pattern;  // 16 cells, rows top to bottom: T top, L left, R right colour
        bool overwriteWhenOff;
    };
    // Cell i of a pattern is column i % 4, row i / 4. Groups marked false blend in both modes, so
    // blendAll must make no difference to them.
    const Shape shapes[] = {
        {{27, 28, 66}, "....TTTT........", false},
        {{78, 96}, "....TTTT........", true},
        {{30, 32, 37, 38, 39, 40, 104, 105, 111, 115}, ".....T.T..T..T..", true},
        {{50, 75, 76}, "......T...T.....", true},
        {{55}, ".........TT.....", false},
        {{85, 101, 106, 107, 113}, ".TT..T...TT.....", false},
        {{31, 51}, "R.L.LT.RL.TR..R.", false},
        {{26, 44, 92, 233, 234, 235, 236, 237}, "....TTTTTTTT....", true},
        {{1, 4, 150, 255}, "TTTTLLRRLLRRLLRR", false},
    };
    const Px under = {10, 20, 30, 255};
    // The sides again are the top minus 27 and minus 17, and the alpha is carried over unchanged.
    const Px top = {200, 100, 50, 128}, left = {173, 73, 23, 128}, right = {183, 83, 33, 128};
    auto blended = [&](const Px& s) {
        Px r;
        // Source alpha is 128, so the canvas keeps 127 parts of 255. For red on top that is (10 *
        // 127 + 200 * 128) / 255 = 105, with the division truncating.
        for (int i = 0; i < 3; ++i) r[i] = (under[i] * 127 + s[i] * 128) / 255;
        r[3] = 255;
        return r;
    };
    for (const Shape& shape : shapes) {
        for (int id : shape.ids) {
            for (int blendAll = 0; blendAll < 2; ++blendAll) {
                canvas(4, 4);
                fill(4, 4, under);
                setEntry(id, 200, 100, 50, 128, 0);
                g_Settings.blendAll = static_cast<uint8_t>(blendAll);
                setPixel(0, 0, static_cast<unsigned char>(id), 0, spriteOptions());
                const bool overwrite = shape.overwriteWhenOff && !blendAll;
                for (int i = 0; i < 16; ++i) {
                    const char cell = shape.pattern[i];
                    Px expected = under;
                    if (cell != '.') {
                        const Px& c = cell == 'T' ? top : cell == 'L' ? left : right;
                        expected = overwrite ? c : blended(c);
                    }
                    EXPECT_EQ(px(i % 4, i / 4), expected)
                        << "id " << id << " cell " << i << " blendAll " << blendAll;
                }
            }
        }
    }
}

// ---- Noise -------------------------------------------------------------------------

int randAfter(unsigned seed, int skip) {
    // Reseeds the shared generator. A caller must therefore store its own rand() result before
    // calling this, as the tests do with next. With skip 0 the first number after the seed is
    // returned.
    srand(seed);
    for (int i = 0; i < skip; ++i) rand();
    return rand();
}

TEST_F(DrawTest, NoNoiseConsumesNoRandomNumbers) {
    struct Case {
        int gNoise, noiseByte;
    };
    // Noise is off when either the setting or the entry's noise byte is 0. Ids 1 and 2 and
    // blendPixel() are all tried, because a number drawn needlessly by one of them would shift the
    // noise of whatever is drawn next.
    for (Case c : {Case{0, 16}, Case{10, 0}}) {
        canvas(8, 8);
        g_Settings.noise = c.gNoise;
        setEntry(1, 128, 128, 128, 255, c.noiseByte);
        setEntry(2, 102, 142, 62, 255, c.noiseByte);
        srand(1);
        setPixel(0, 0, 1, 0, spriteOptions());
        setPixel(4, 0, 2, 0, spriteOptions());
        blendPixel(0, 4, 1, 1.0f, spriteOptions());
        const int next = rand();
        EXPECT_EQ(next, randAfter(1, 0)) << c.gNoise << " " << c.noiseByte;
        EXPECT_EQ(px(0, 0), (Px{128, 128, 128, 255}));
    }
}

TEST_F(DrawTest, FullBlockNoiseFollowsRandOrderAndWeights) {
    canvas(4, 4);
    g_Settings.noise = 10;
    setEntry(1, 128, 128, 128, 255, 10);  // brightness 128: amount (138 / 2650) * 100 = 5
    srand(42);
    setPixel(0, 0, 1, 0, spriteOptions());
    const int next = rand();
    EXPECT_EQ(next, randAfter(42, 16));  // exactly sixteen numbers drawn
    // The top row has weight 1 throughout. Below it weights 1 and 2 alternate in a checker of 1 2
    // 2 1 and 2 1 1 2.
    const int weights[16] = {1, 1, 1, 1, 1, 2, 2, 1, 2, 1, 1, 2, 1, 2, 2, 1};
    // The same seed is replayed, so the loop must visit pixels in the order the sprite does: row
    // by row, left to right, one number each.
    srand(42);
    for (int i = 0; i < 16; ++i) {
        const int base = i < 4 ? 128 : (i % 4 < 2 ? 101 : 111);
        // With amount 5 the random part is 0 to 9. Weight 1 then shifts a pixel by -5 to 4 and
        // weight 2 by -10 to -1.
        const int offset = rand() % 10 - weights[i] * 5;
        const int v = base + offset;
        EXPECT_EQ(px(i % 4, i / 4), (Px{v, v, v, 255})) << i;
        if (weights[i] == 2) {
            EXPECT_LT(v, base) << i;  // checker pixels only darken
        }
        EXPECT_GE(offset, -10);
    }
}

TEST_F(DrawTest, NegativeNoiseOnlyLightens) {
    canvas(4, 4);
    g_Settings.noise = -10;
    setEntry(1, 128, 128, 128, 255, 10);  // amount -5
    srand(7);
    setPixel(0, 0, 1, 0, spriteOptions());
    const int weights[16] = {1, 1, 1, 1, 1, 2, 2, 1, 2, 1, 1, 2, 1, 2, 2, 1};
    for (int i = 0; i < 16; ++i) {
        const int base = i < 4 ? 128 : (i % 4 < 2 ? 101 : 111);
        // The noise raises the pixel by 5 to 14 at weight 1 and by 10 to 19 at weight 2. A range
        // is checked here, not the exact numbers.
        const int lift = px(i % 4, i / 4)[0] - base;
        EXPECT_GE(lift, weights[i] * 5) << i;
        EXPECT_LE(lift, weights[i] * 5 + 9) << i;
    }
}

TEST_F(DrawTest, BlendPixelNoiseUsesUnshadedBrightness) {
    canvas(4, 4);
    g_Settings.noise = 10;
    setEntry(1, 128, 128, 128, 255, 10);
    srand(3);
    blendPixel(0, 0, 1, 1.0f, spriteOptions());
    const int next = rand();
    // blendPixel() writes two rows, the top and the first side row, so it draws 8 numbers where a
    // full block draws 16.
    EXPECT_EQ(next, randAfter(3, 8));
    // The first eight weights of the full block.
    const int weights[8] = {1, 1, 1, 1, 1, 2, 2, 1};
    srand(3);
    for (int i = 0; i < 8; ++i) {
        const int base = i < 4 ? 128 : (i % 4 < 2 ? 101 : 111);
        // The amount stays 5 on the side pixels as well, although their colours are 101 and 111.
        // It comes from the entry's brightness of 128.
        const int v = base + rand() % 10 - weights[i] * 5;
        EXPECT_EQ(px(i % 4, i / 4), (Px{v, v, v, 255})) << i;
    }
    EXPECT_EQ(px(0, 2), (Px{0, 0, 0, 0}));
}

// ---- Grass, fire, overlay -------------------------------------------------------------

void expectGrassRows(const Px& row0, const Px& left, const Px& right, const Px& dirtLeft,
                     const Px& dirtRight) {
    // Row 0 is the grass top, row 1 the grass sides, and rows 2 and 3 repeat the dirt sides. Each
    // side splits into two left and two right columns.
    for (int dx = 0; dx < 4; ++dx) {
        EXPECT_EQ(px(dx, 0), row0) << dx;
        EXPECT_EQ(px(dx, 1), dx < 2 ? left : right) << dx;
        EXPECT_EQ(px(dx, 2), dx < 2 ? dirtLeft : dirtRight) << dx;
        EXPECT_EQ(px(dx, 3), dx < 2 ? dirtLeft : dirtRight) << dx;
    }
}

TEST_F(DrawTest, GrassWithDefaultColours) {
    for (int blendAll = 0; blendAll < 2; ++blendAll) {
        canvas(4, 4);
        g_Settings.blendAll = static_cast<uint8_t>(blendAll);
        setPixel(0, 0, 2, 0, spriteOptions());
        // Grass sides are 27 and 17 below the top colour. The dirt colours do not come from this
        // entry but from entry 3.
        expectGrassRows({102, 142, 62, 255}, {75, 115, 35, 255}, {85, 125, 45, 255}, {109, 71, 42, 255},
                        {119, 81, 52, 255});
    }
}

TEST_F(DrawTest, GrassDirtIsClampedOnce) {
    canvas(4, 4);
    // With brightness 0 the shade follows the brightness argument alone, which makes the offset of
    // 150 exact.
    colors[2][BRIGHTNESS] = 0;
    setPixel(0, 0, 2, 714.3f, spriteOptions());  // 714.3 * 0.2099999934 gives a shade offset of 150
    // The top is 102 + 150 = 252, with green held at 255. Dirt red is 134 + 150 - 25 = 259,
    // clamped to 255 after the whole sum. Clamping before the subtraction as well would give 230.
    expectGrassRows({252, 255, 212, 255}, {225, 228, 185, 255}, {235, 238, 195, 255}, {255, 221, 192, 255},
                    {255, 231, 202, 255});
}

TEST_F(DrawTest, TranslucentGrassInBothModes) {
    const Px under = {10, 20, 30, 255};
    auto mix = [&](Px s) {
        // The parameter is a copy, so it is changed in place. Red of the top becomes (10 * 127 +
        // 102 * 128) / 255 = 56.
        for (int i = 0; i < 3; ++i) s[i] = (under[i] * 127 + s[i] * 128) / 255;
        s[3] = 255;
        return s;
    };
    // Makes the grass entry alone translucent. The dirt rows take their alpha from another entry
    // and stay opaque in both modes.
    colors[2][PALPHA] = 128;
    for (int blendAll = 0; blendAll < 2; ++blendAll) {
        canvas(4, 4);
        fill(4, 4, under);
        g_Settings.blendAll = static_cast<uint8_t>(blendAll);
        setPixel(0, 0, 2, 0, spriteOptions());
        const Px top = {102, 142, 62, 128}, left = {75, 115, 35, 128}, right = {85, 125, 45, 128};
        if (blendAll)
            expectGrassRows(mix(top), mix(left), mix(right), {109, 71, 42, 255}, {119, 81, 52, 255});
        else
            expectGrassRows(top, left, right, {109, 71, 42, 255}, {119, 81, 52, 255});
    }
}

// Sprite colours are remembered between calls; a colour entry changed in
// between (as biome tints change grass and leaves per column) must show in
// the very next sprite of the same brightness.
TEST_F(DrawTest, SpritesFollowChangedEntriesAtTheSameBrightness) {
    canvas(4, 4);
    // Draws once with the old entry, so that there is something remembered which the next call
    // could wrongly use again.
    setPixel(0, 0, 2, 0, spriteOptions());
    setEntry(2, 10, 200, 30, 255, 0);
    setPixel(0, 0, 2, 0, spriteOptions());
    // 10 - 27 and 10 - 17 are both held at 0. The dirt is unchanged, as entry 3 has not been
    // touched yet.
    expectGrassRows({10, 200, 30, 255}, {0, 173, 3, 255}, {0, 183, 13, 255}, {109, 71, 42, 255},
                    {119, 81, 52, 255});
    setEntry(3, 60, 50, 40, 255, 0);  // the dirt of the grass sprite
    setPixel(0, 0, 2, 0, spriteOptions());
    // Dirt sides lie 25 and 15 below their entry, not 27 and 17: 60 gives 35 and 45. The grass
    // entry is the same as before, so a memory that watches that entry alone would still show the
    // old dirt.
    expectGrassRows({10, 200, 30, 255}, {0, 173, 3, 255}, {0, 183, 13, 255}, {35, 25, 15, 255},
                    {45, 35, 25, 255});

    setPixel(0, 0, 1, 0, spriteOptions());
    setEntry(1, 40, 80, 120, 255, 0);
    setPixel(0, 0, 1, 0, spriteOptions());
    EXPECT_EQ(px(0, 0), (Px{40, 80, 120, 255}));
    EXPECT_EQ(px(3, 3), (Px{23, 63, 103, 255}));
    fill(4, 4, {0, 0, 0, 0});
    // Colour and brightness stay equal and the alpha alone differs, so it too must count as a
    // change.
    colors[1][PALPHA] = 0;  // the same colour, now fully transparent over empty pixels
    setPixel(0, 0, 1, 0, spriteOptions());
    EXPECT_EQ(px(0, 0), (Px{40, 80, 120, 0}));
}

TEST_F(DrawTest, GrassNoiseOnTopRowOnly) {
    canvas(4, 4);
    g_Settings.noise = 10;  // grass noise byte 14, top brightness 128 -> amount (138 / 2650) * 140 = 7
    setEntry(2, 128, 128, 128, 255, 14);
    srand(11);
    setPixel(0, 0, 2, 0, spriteOptions());
    const int next = rand();
    // One number for each pixel of the top row. The sides and the dirt draw none.
    EXPECT_EQ(next, randAfter(11, 4));
    srand(11);
    for (int dx = 0; dx < 4; ++dx) {
        // The amount is 7, so the random part is 0 to 13 and the shift -7 to 6.
        const int v = 128 + rand() % 14 - 7;
        EXPECT_EQ(px(dx, 0), (Px{v, v, v, 255}));
    }
    EXPECT_EQ(px(0, 1), (Px{101, 101, 101, 255}));
    EXPECT_EQ(px(3, 3), (Px{119, 81, 52, 255}));
}

TEST_F(DrawTest, FireLeavesSevenPixelsEmpty) {
    canvas(4, 4);
    setPixel(0, 0, 51, 0, spriteOptions());
    int empty = 0;
    // The canvas starts zeroed and fire has alpha 200, so alpha 0 means that the pixel was not
    // written.
    for (int i = 0; i < 16; ++i) empty += px(i % 4, i / 4)[3] == 0;
    EXPECT_EQ(empty, 7);
    // Fire does not keep to the halves of a full block: its right colour appears in column 0 and
    // its left colour in column 2.
    EXPECT_EQ(px(0, 0), (Px{238, 153, 13, 200}));  // right colour
    EXPECT_EQ(px(2, 0), (Px{228, 143, 3, 200}));   // left colour
    EXPECT_EQ(px(1, 1), (Px{255, 170, 30, 200}));  // top colour
}

TEST_F(DrawTest, BlendPixelStrengthZeroAndOne) {
    canvas(4, 4);
    const Px kept = {9, 9, 9, 77};
    // Fills the left half and leaves the right half zeroed, so one sprite meets both kinds of
    // pixel.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            for (int i = 0; i < 4; ++i) canvasPixel(x, y)[i] = static_cast<uint8_t>(kept[i]);
    // The strength scales the sprite's alpha, here to 0. A pixel with alpha of its own is left
    // alone, while an empty one takes the colour but stays invisible at alpha 0.
    blendPixel(0, 0, 1, 0.0f, spriteOptions());
    EXPECT_EQ(px(0, 0), kept);
    EXPECT_EQ(px(1, 1), kept);
    EXPECT_EQ(px(2, 0), (Px{128, 128, 128, 0}));
    EXPECT_EQ(px(3, 1), (Px{111, 111, 111, 0}));
    EXPECT_EQ(px(2, 2), (Px{0, 0, 0, 0}));

    blendPixel(0, 0, 1, 1.0f, spriteOptions());
    for (int dx = 0; dx < 4; ++dx) {
        EXPECT_EQ(px(dx, 0), (Px{128, 128, 128, 255}));
        EXPECT_EQ(px(dx, 1), (dx < 2 ? Px{101, 101, 101, 255} : Px{111, 111, 111, 255}));
    }
    // Rows 2 and 3 are untouched at any strength tried here, since blendPixel() covers the upper
    // half of the block.
    EXPECT_EQ(px(0, 2), kept);
    EXPECT_EQ(px(2, 3), (Px{0, 0, 0, 0}));
}

// ---- Clipping at the canvas edges ---------------------------------------------------------

// A sprite that reaches over any edge of an exactly sized canvas writes only
// its pixels inside, identical to the same sprite drawn in the interior, and
// draws the same random numbers.
TEST_F(DrawTest, SpritesAreClippedAtEveryEdge) {
    struct Draw {
        const char* name;
        // Takes unsigned coordinates as setPixel() does, so a negative position arrives as a very
        // large number and must still be understood as lying left of or above the canvas.
        void (*fn)(unsigned, unsigned);
    };
    const Draw draws[] = {
        {"stone", [](unsigned x, unsigned y) { setPixel(x, y, 1, 0, spriteOptions()); }},
        {"grass", [](unsigned x, unsigned y) { setPixel(x, y, 2, 10, spriteOptions()); }},
        {"fire", [](unsigned x, unsigned y) { setPixel(x, y, 51, 0, spriteOptions()); }},
        {"rail", [](unsigned x, unsigned y) { setPixel(x, y, 66, 0, spriteOptions()); }},
        {"overlay", [](unsigned x, unsigned y) { blendPixel(x, y, 4, 0.5f, spriteOptions()); }},
    };
    // Covers partial overlap at the edges and corners, positions wholly outside, and values near
    // the int limits, where adding the sprite's size to x no longer fits an int.
    const int spots[][2] = {{-2, 2},     {-3, -3}, {6, 2},       {2, -2},
                            {2, 6},      {-1, 6},  {7, 7},       {6, -1},
                            {100, 3},    {3, 100}, {-100000, 3}, {INT_MIN + 1, INT_MIN + 1},
                            {INT_MAX, 2}};
    g_Settings.noise = 10;
    for (const Draw& d : draws) {
        // The reference is drawn at (6, 6) of a 16x16 canvas, where all of its pixels fit.
        canvas(16, 16);
        srand(5);
        d.fn(6, 6);
        const int refNext = rand();
        std::vector<Px> ref;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) ref.push_back(px(6 + x, 6 + y));

        for (auto& s : spots) {
            canvas(8, 8);
            srand(5);
            d.fn(static_cast<unsigned>(s[0]), static_cast<unsigned>(s[1]));
            const int next = rand();
            // Clipped pixels still draw their random numbers. Otherwise the noise of the remaining
            // picture would depend on where it is cut into pieces.
            EXPECT_EQ(next, refNext) << d.name << " at " << s[0] << "," << s[1];
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    // Computed in 64 bits, because 7 - (INT_MIN + 1) overflows an int.
                    const int64_t dx = int64_t(x) - s[0], dy = int64_t(y) - s[1];
                    const bool onSprite = dx >= 0 && dx < 4 && dy >= 0 && dy < 4;
                    EXPECT_EQ(px(x, y), (onSprite ? ref[dy * 4 + dx] : Px{0, 0, 0, 0}))
                        << d.name << " at " << s[0] << "," << s[1] << " pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(DrawTest, DrawingWithoutCanvasMemoryWritesNothing) {
    tu::capture([] { ASSERT_TRUE(createImageBuffer(74, 298, true)); });
    g_Settings.noise = 10;
    srand(9);
    setPixel(10, 10, 1, 0, spriteOptions());
    blendPixel(10, 10, 1, 1.0f, spriteOptions());
    const int next = rand();
    // 16 numbers for setPixel() and 8 for blendPixel(), the same as with a canvas, although there
    // is no pixel to write.
    EXPECT_EQ(next, randAfter(9, 24));
    EXPECT_FALSE(canvasState().allocated);
}

// A column drawn in one call gives the pixels (and, with noise, the random
// numbers) of its sprites drawn one by one, wherever the column lies: wholly
// inside, across any edge of the canvas, or across the edges of a band.
TEST_F(DrawTest, ColumnOfSpritesMatchesSpriteBySprite) {
    // 9 and 2 are listed twice and so are picked twice as often. With steps of two rows the
    // four-row sprites overlap, so the order within the column shows in the result, above all for
    // the translucent 9.
    const unsigned char ids[] = {1, 9, 9, 20, 2, 2, 50, 78, 44, 0};
    const float shades[] = {0, -20, 13, 40};
    struct Mode {
        int noise, blendAll;
        int64_t bandLeft, bandRight;  // 0, 0: no band
    };
    // The band limits cut through some of the columns below: one at x 5 covers 5 to 8 and crosses
    // the limit at 7, one at 14 covers 14 to 17 and reaches the limit at 17. The last band ends at
    // 40, beyond the canvas width of 32.
    const Mode modes[] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {5, 0, 0, 0}, {0, 0, 7, 17}, {0, 0, 13, 40}};
    const int columnXs[] = {10, -2, 0, 26, 29, 5, 14, 11};
    constexpr int kW = 32, kH = 48;
    // A generator of its own with a fixed seed. The inputs are the same in every run and do not
    // disturb rand(), whose sequence is part of the comparison.
    std::mt19937 rng(11);
    for (const Mode& m : modes) {
        for (int cx : columnXs) {
            for (int round = 0; round < 6; ++round) {
                // A column of up to 12 sprites, bottom up, two rows apart as
                // the scene draws them, starting somewhere from above the
                // canvas to below it.
                std::vector<ColumnSprite> column;
                const int n = 1 + int(rng() % 12);
                // Puts the last, uppermost sprite at row -2 to 53 whatever n is. With n 12 and a
                // random part of 0 the column starts at row 20 and ends at 20 - 2 * 11 = -2.
                int y = int(rng() % (kH + 8)) - 4 + 2 * n;
                for (int i = 0; i < n; ++i, y -= 2)
                    column.push_back(ColumnSprite{unsigned(y), ids[rng() % (sizeof ids)], shades[rng() % 4]});
                std::vector<uint8_t> start(size_t(kW) * kH * 4);
                // About a third of the bytes are forced to 0, so that empty and fully transparent
                // pixels occur often enough to be tested.
                for (size_t i = 0; i < start.size(); ++i) start[i] = uint8_t(rng() % 3 == 0 ? 0 : rng());
                // Both ways of drawing start from the same settings, pixels and seed.
                // resetGlobals() has to come first, as it would undo the noise and blendAll values
                // set after it.
                const auto draw = [&](bool oneCall) {
                    tu::resetGlobals();
                    g_Settings.noise = m.noise;
                    g_Settings.blendAll = m.blendAll;
                    canvas(kW, kH);
                    memcpy(canvasPixel(0, 0), start.data(), start.size());
                    if (m.bandRight != 0) setDrawingBand(m.bandLeft, m.bandRight);
                    srand(3);
                    if (oneCall)
                        setColumnPixels(unsigned(cx), column.data(), column.size(), spriteOptions());
                    else
                        for (const ColumnSprite& c : column)
                            setPixel(unsigned(cx), c.y, c.id, c.brightness, spriteOptions());
                    // The band outlasts the drawing call, so it is removed before the next round.
                    clearDrawingBand();
                    std::vector<uint8_t> out(canvasPixel(0, 0), canvasPixel(0, 0) + start.size());
                    // The next random number is appended as one more byte, so a differing count of
                    // numbers drawn shows up even where the pixels agree.
                    out.push_back(uint8_t(rand()));
                    return out;
                };
                const std::vector<uint8_t> bySprite = draw(false);
                ASSERT_EQ(draw(true), bySprite)
                    << "noise " << m.noise << " blendall " << m.blendAll << " band " << m.bandLeft << ".."
                    << m.bandRight << " x " << cx << " round " << round;
            }
        }
    }
}

}  // namespace
