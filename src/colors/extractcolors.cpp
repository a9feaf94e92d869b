/*
 * Recolours the block colour table from a texture atlas of 16 x 16 tiles. extractColors loads and
 * checks the picture, then has getTileRGBA find the tile of each id but the torch's in
 * kTextureTiles and pass it to averagePixels as a start pointer and a row stride. setTextureColor
 * writes the result into the shared table colors. averagePixels and setTextureColor know nothing
 * of atlases, so texture_pack.cpp uses them for single textures too. The table must hold its
 * colours beforehand, because setTextureColor reads the old alpha to decide what to keep.
 */
#include "colors/extractcolors.h"

#include <cstddef>
#include <cstdint>

#include "base/numbers.h"
#include "colors/block_ids.h"
#include "colors/colors.h"
#include "colors/pngreader.h"

// clang-format off
const int kTextureTiles[256][3] = {
    { -1,  -1, 10},  // 0
    {  1,   0, 10},  // 1
    {  0,   0, 10},  // 2
    {  2,   0, 10},  // 3
    {  0,   1, 10},  // 4
    {  4,   0, 10},  // 5
    { 15,   0, 10},  // 6
    {  1,   1, 10},  // 7
    { 15,  12,  5},  // 8
    { 15,  12,  5},  // 9
    { 15,  14, 10},  // 10
    { 15,  14, 10},  // 11
    {  2,   1, 10},  // 12
    {  3,   1, 10},  // 13
    {  0,   2, 10},  // 14
    {  1,   2, 10},  // 15
    {  2,   2, 10},  // 16
    {  5,   1,  7},  // 17
    {  4,   3, 10},  // 18
    {  0,   3, 10},  // 19
    {  1,   3,  5},  // 20
    {  0,  10, 10},  // 21
    {  0,   9, 10},  // 22
    { 14,   2, 10},  // 23
    {  0,  11, 10},  // 24
    { 10,   4, 10},  // 25
    {  7,   8, 10},  // 26
    {  3,  11, 10},  // 27
    {  3,  12, 10},  // 28
    { 12,   6, 10},  // 29
    { 11,   0, 10},  // 30
    {  7,   2, 10},  // 31
    {  7,   3, 10},  // 32
    { 12,   6, 10},  // 33
    { 11,   6, 10},  // 34
    {  0,   4, 10},  // 35
    { -1,  -1, 10},  // 36
    { 13,   0, 10},  // 37
    { 12,   0, 10},  // 38
    { 13,   1, 10},  // 39
    { 12,   1, 10},  // 40
    {  7,   1, 10},  // 41
    {  6,   1, 10},  // 42
    {  5,   0, 10},  // 43
    {  5,   0, 10},  // 44
    {  7,   0, 10},  // 45
    {  8,   0, 10},  // 46
    {  3,   2, 10},  // 47
    {  4,   2, 10},  // 48
    {  5,   2, 10},  // 49
    { -1,  -1, 10},  // 50
    { 15,  15,  3},  // 51
    {  1,   4, 10},  // 52
    {  4,   0, 10},  // 53
    { 11,   1, 10},  // 54
    { -1,  -1, 10},  // 55
    {  2,   3, 10},  // 56
    {  8,   1, 10},  // 57
    { 12,   3, 10},  // 58
    { 15,   5, 10},  // 59
    {  7,   5, 10},  // 60
    { 12,   2, 10},  // 61
    { 13,   3, 10},  // 62
    {  0,   0, 10},  // 63
    {  1,   6, 10},  // 64
    {  3,   5, 10},  // 65
    {  0,   8, 10},  // 66
    {  0,   1, 10},  // 67
    {  4,   0, 10},  // 68
    {  3,   6, 10},  // 69
    {  0,   6, 10},  // 70
    {  2,   6, 10},  // 71
    {  4,   0, 10},  // 72
    {  3,   3, 10},  // 73
    {  3,   3, 10},  // 74
    {  3,   7, 10},  // 75
    {  3,   6, 10},  // 76
    {  2,   6,  1},  // 77
    {  2,   4, 10},  // 78
    {  3,   4, 10},  // 79
    {  2,   4, 10},  // 80
    {  6,   4, 10},  // 81
    {  8,   4, 10},  // 82
    {  9,   4, 10},  // 83
    { 10,   4, 10},  // 84
    {  5,   1,  9},  // 85
    {  6,   7, 10},  // 86
    {  7,   6, 10},  // 87
    {  8,   6, 10},  // 88
    {  9,   6, 10},  // 89
    { 14,   0,  5},  // 90
    {  8,   7, 10},  // 91
    {  9,   7, 10},  // 92
    {  3,   8, 10},  // 93
    {  3,   9, 10},  // 94
    { 11,   1, 10},  // 95
    {  4,   5, 10},  // 96
    {  1,   0, 10},  // 97
    {  6,   3, 10},  // 98
    { 14,   7, 10},  // 99
    { 13,   7, 10},  // 100
    {  5,   5, 10},  // 101
    {  1,   3,  7},  // 102
    {  9,   8, 10},  // 103
    { 15,   6, 10},  // 104
    { 15,   7, 10},  // 105
    { 15,   8, 10},  // 106
    {  5,   1,  9},  // 107
    {  7,   0, 10},  // 108
    {  6,   3, 10},  // 109
    { 13,   4, 10},  // 110
    { 12,   4, 10},  // 111
    {  0,  14, 10},  // 112
    {  0,  14, 10},  // 113
    {  0,  14, 10},  // 114
    {  4,  14, 10},  // 115
    {  6,  10, 10},  // 116
    { 13,   9, 10},  // 117
    { 11,   8, 10},  // 118
    {  7,  11,  5},  // 119
    { 14,   9, 10},  // 120
    { 15,  10, 10},  // 121
    {  5,   2, 10},  // 122
    { -1,  -1, 10},  // 123
    { -1,  -1, 10},  // 124
    { -1,  -1, 10},  // 125
    { -1,  -1, 10},  // 126
    { -1,  -1, 10},  // 127
    { -1,  -1, 10},  // 128
    { -1,  -1, 10},  // 129
    { -1,  -1, 10},  // 130
    { -1,  -1, 10},  // 131
    { -1,  -1, 10},  // 132
    { -1,  -1, 10},  // 133
    { -1,  -1, 10},  // 134
    { -1,  -1, 10},  // 135
    { -1,  -1, 10},  // 136
    { -1,  -1, 10},  // 137
    { -1,  -1, 10},  // 138
    { -1,  -1, 10},  // 139
    { -1,  -1, 10},  // 140
    { -1,  -1, 10},  // 141
    { -1,  -1, 10},  // 142
    { -1,  -1, 10},  // 143
    { -1,  -1, 10},  // 144
    { -1,  -1, 10},  // 145
    { -1,  -1, 10},  // 146
    { -1,  -1, 10},  // 147
    { -1,  -1, 10},  // 148
    { -1,  -1, 10},  // 149
    { -1,  -1, 10},  // 150
    { -1,  -1, 10},  // 151
    { -1,  -1, 10},  // 152
    { -1,  -1, 10},  // 153
    { -1,  -1, 10},  // 154
    { -1,  -1, 10},  // 155
    { -1,  -1, 10},  // 156
    { -1,  -1, 10},  // 157
    { -1,  -1, 10},  // 158
    { -1,  -1, 10},  // 159
    { -1,  -1, 10},  // 160
    { -1,  -1, 10},  // 161
    { -1,  -1, 10},  // 162
    { -1,  -1, 10},  // 163
    { -1,  -1, 10},  // 164
    { -1,  -1, 10},  // 165
    { -1,  -1, 10},  // 166
    { -1,  -1, 10},  // 167
    { -1,  -1, 10},  // 168
    { -1,  -1, 10},  // 169
    { -1,  -1, 10},  // 170
    { -1,  -1, 10},  // 171
    { -1,  -1, 10},  // 172
    { -1,  -1, 10},  // 173
    { -1,  -1, 10},  // 174
    { -1,  -1, 10},  // 175
    { -1,  -1, 10},  // 176
    { -1,  -1, 10},  // 177
    { -1,  -1, 10},  // 178
    { -1,  -1, 10},  // 179
    { -1,  -1, 10},  // 180
    { -1,  -1, 10},  // 181
    { -1,  -1, 10},  // 182
    { -1,  -1, 10},  // 183
    { -1,  -1, 10},  // 184
    { -1,  -1, 10},  // 185
    { -1,  -1, 10},  // 186
    { -1,  -1, 10},  // 187
    { -1,  -1, 10},  // 188
    { -1,  -1, 10},  // 189
    { -1,  -1, 10},  // 190
    { -1,  -1, 10},  // 191
    { -1,  -1, 10},  // 192
    { -1,  -1, 10},  // 193
    { -1,  -1, 10},  // 194
    { -1,  -1, 10},  // 195
    { -1,  -1, 10},  // 196
    { -1,  -1, 10},  // 197
    { -1,  -1, 10},  // 198
    { -1,  -1, 10},  // 199
    { -1,  -1, 10},  // 200
    { -1,  -1, 10},  // 201
    { -1,  -1, 10},  // 202
    { -1,  -1, 10},  // 203
    { -1,  -1, 10},  // 204
    { -1,  -1, 10},  // 205
    { -1,  -1, 10},  // 206
    { -1,  -1, 10},  // 207
    { -1,  -1, 10},  // 208
    { -1,  -1, 10},  // 209
    { -1,  -1, 10},  // 210
    { -1,  -1, 10},  // 211
    { -1,  -1, 10},  // 212
    { -1,  -1, 10},  // 213
    { -1,  -1, 10},  // 214
    { -1,  -1, 10},  // 215
    { -1,  -1, 10},  // 216
    { -1,  -1, 10},  // 217
    { -1,  -1, 10},  // 218
    { -1,  -1, 10},  // 219
    { -1,  -1, 10},  // 220
    { -1,  -1, 10},  // 221
    { -1,  -1, 10},  // 222
    { -1,  -1, 10},  // 223
    { -1,  -1, 10},  // 224
    { -1,  -1, 10},  // 225
    { -1,  -1, 10},  // 226
    { -1,  -1, 10},  // 227
    { -1,  -1, 10},  // 228
    { -1,  -1, 10},  // 229
    { -1,  -1, 10},  // 230
    {  4,   8, 10},  // 231
    {  4,   3, 10},  // 232
    {  0,  11, 10},  // 233
    {  4,   0, 10},  // 234
    {  0,   1, 10},  // 235
    {  7,   0, 10},  // 236
    {  6,   3, 10},  // 237
    {  4,   7, 10},  // 238
    {  5,   7, 10},  // 239
    {  2,  13, 10},  // 240
    {  2,  12, 10},  // 241
    {  2,  11, 10},  // 242
    {  2,  10, 10},  // 243
    {  2,   9, 10},  // 244
    {  2,   8, 10},  // 245
    {  2,   7, 10},  // 246
    {  1,  14, 10},  // 247
    {  1,  13, 10},  // 248
    {  1,  12, 10},  // 249
    {  1,  11, 10},  // 250
    {  1,  10, 10},  // 251
    {  1,   9, 10},  // 252
    {  1,   8, 10},  // 253
    {  1,   7, 10},  // 254
    { -1,  -1, 10},  // 255
};
// clang-format on

bool averagePixels(const unsigned char* pixels, size_t stride, int width, int height, int alphaScale, int& r,
                   int& g, int& b, int& a, int& noise) {
    r = g = b = a = noise = 0;
    // 64 bits wide, as a 32-bit sum of bytes of 255 would overflow past about 16.8 million pixels.
    uint64_t sumR = 0, sumG = 0, sumB = 0, sumA = 0, n = 0;
    for (int y = 0; y < height; ++y) {
        // Each row starts from the stride, not from where the last row ended: in an atlas the
        // pixels of the neighbouring tiles lie between. With 16-pixel tiles a row is 1024 bytes,
        // of which 64 belong to the tile.
        const unsigned char* p = pixels + size_t(y) * stride;
        for (int x = 0; x < width; ++x, p += 4) {
            if (p[3] == 0) continue;  // fully transparent pixels do not count
            // Every counted pixel weighs the same whatever its alpha, so one of alpha 1 moves the
            // average colour as much as an opaque one.
            sumR += p[0];
            sumG += p[1];
            sumB += p[2];
            sumA += p[3];
            ++n;
        }
    }
    // Without a counted pixel the divisions below would be by zero; the outputs still hold the
    // zeros set at the start.
    if (n == 0) return false;

    r = int(sumR / n);
    g = int(sumG / n);
    b = int(sumB / n);
    // The mean alpha is truncated before it is scaled: a mean of 255 with scale 7 gives 1785 / 10
    // = 178.
    a = int(uint64_t(alphaScale) * (sumA / n) / 10);

    // Mean squared distance of the counted pixels from the average colour.
    double spread = 0;
    // The 3 averages over the channels as well as the pixels, so a grey tile's spread is about the
    // variance of its one grey value.
    const double weight = 3.0 * double(n);
    // A second pass, as the average is known only after the first. It must skip the same pixels as
    // the first, or n would no longer match the sum.
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = pixels + size_t(y) * stride;
        for (int x = 0; x < width; ++x, p += 4) {
            if (p[3] == 0) continue;
            const double dr = int(p[0]) - r, dg = int(p[1]) - g, db = int(p[2]) - b;
            spread += (dr * dr + dg * dg + db * db) / weight;
        }
    }

    // Relative to the variance of the values 1..n, so that a tile running
    // once through every grey value from 0 to n - 1 gets 8. n * n - 1 is
    // taken in 64 bits so that tiles of any size are measured the same way.
    const uint64_t divisor = (n * n - 1) / 12;
    // The divisor is 0 for up to three counted pixels (9 - 1 = 8, and 8 / 12 truncates to 0);
    // noise then stays 0.
    if (divisor != 0) {
        const double v = spread * 8 / double(divisor);
        // Compared as a double before the conversion, since small tiles go far past a byte: two
        // black and two white pixels have divisor 1 and v = 130052, so noise is 255. A 16 x 16
        // tile, half black and half white, has divisor 5461 and gets 23.
        noise = v > 255 ? 255 : int(v);
    }
    // Only a scale above 10 can bring alpha past 255; the averages of r, g and b are within a byte
    // already.
    if (a > 255) a = 255;
    return true;
}

// Turns the id into the address of its tile's top left pixel and leaves the counting to
// averagePixels. Neither function can check the buffer's size, so the caller must make sure that
// it matches tileSize, as extractColors does by its checks of the picture.
bool getTileRGBA(unsigned char* pixels, int tileSize, int blockId, int& r, int& g, int& b, int& a,
                 int& noise) {
    // Cleared here too, because the next two returns come before averagePixels could do it.
    r = g = b = a = noise = 0;
    if (blockId < 0 || blockId > 255) return false;
    const int* row = kTextureTiles[blockId];
    // A column of -1 alone marks a block without a tile; converted to size_t below, it would give
    // an offset far outside the picture.
    if (row[0] == -1) return false;

    // The atlas is 16 tiles wide; one pixel row holds 16 * tileSize pixels.
    const size_t stride = size_t(tileSize) * 16 * 4;
    // For id 17, tile (5, 1), and 16-pixel tiles, left is 80 and top is 16, so the tile starts at
    // byte 16 * 1024 + 80 * 4 = 16704.
    const size_t left = size_t(row[0]) * tileSize;
    const size_t top = size_t(row[1]) * tileSize;
    return averagePixels(pixels + top * stride + left * 4, stride, tileSize, tileSize, row[2], r, g, b, a,
                         noise);
}

// REQUIRES: id is 0 .. 255, as it indexes the table unchecked, and the values fit a byte: outside
// the fence case nothing clamps them, and the casts would turn 256 into 0.
void setTextureColor(int id, int r, int g, int b, int a, int noise) {
    uint8_t* c = colors[id];
    // Taken before the new alpha overwrites it; the last step needs it.
    const uint8_t oldAlpha = c[PALPHA];
    if (id == block::kFence) {  // fences are drawn thin; lighten them to stand out
        // Without the clamp a channel of 250 would become 260 and wrap to 4 in the cast below.
        r = clamp(r + 10);
        g = clamp(g + 10);
        b = clamp(b + 10);
    }
    c[PRED] = static_cast<uint8_t>(r);
    c[PGREEN] = static_cast<uint8_t>(g);
    c[PBLUE] = static_cast<uint8_t>(b);
    c[PALPHA] = static_cast<uint8_t>(a);
    c[NOISE] = static_cast<uint8_t>(noise);
    // Computed from the stored bytes, so that it includes the fence's lightening.
    c[BRIGHTNESS] = colorBrightness(c[PRED], c[PGREEN], c[PBLUE]);
    // Blocks that do not fill their sprite stay see-through for culling.
    if (oldAlpha == 254) c[PALPHA] = 254;
}

// All checks come before the first write, which is why a refused picture leaves the table as it
// was. Only colors is changed here; g_AppearanceColors keeps its values.
bool extractColors(const char* path) {
    PngReader png(path);
    // The null test is needed besides the others, as a failed read leaves width and height equal
    // at 0. Depth 8 and kRgba together guarantee the four bytes per pixel that the tile offsets
    // and the pixel loops step by.
    if (png.imageData == nullptr || png.width != png.height || png.width % 16 != 0 || png.width == 0 ||
        png.bitDepth != 8 || png.format != PngFormat::kRgba) {
        return false;
    }
    const int tileSize = png.width / 16;
    for (int id = 0; id < 256; ++id) {
        if (id == block::kTorch) continue;  // torches keep their table colour
        // Left unset, since getTileRGBA sets all five before any return.
        int r, g, b, a, noise;
        // On false the entry is left alone: a block with no tile, or with a wholly transparent
        // one, keeps its former colour instead of turning black.
        if (getTileRGBA(png.imageData.get(), tileSize, id, r, g, b, a, noise))
            setTextureColor(id, r, g, b, a, noise);
    }
    return true;
}
