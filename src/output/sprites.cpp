#include "output/sprites.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "colors/block_ids.h"
#include "colors/colors.h"
#include "output/block_shapes.h"
#include "output/canvas.h"
#include "output/sprite_pixels.h"

// Thread-local state keeps the prefix t (see sprite_pixels.h).

namespace {

// The noise weight of every pixel of a sprite: how many times the noise
// amount a pixel is darkened on average (the checker pattern of the sides).
constexpr int kNoiseWeights[4][4] = {{1, 1, 1, 1}, {1, 2, 2, 1}, {2, 1, 1, 2}, {1, 2, 2, 1}};

// Shade factor of every brightness b: b / 323 + 0.21, worked out once
// rather than with a division per sprite.
struct ShadeFactors {
    double of[256];
    ShadeFactors() {
        for (int b = 0; b < 256; ++b)
            of[b] = static_cast<double>(b) / static_cast<double>(323.0f) + static_cast<double>(0.21f);
    }
};
const ShadeFactors kShadeFactors;

// Returns the shade offset of a colour entry of brightness b lit with value f.
inline int shadeOffset(uint8_t b, float f) {
    return static_cast<int>(truncPinned(kShadeFactors.of[b] * static_cast<double>(f), 1e6));
}

// A full block without noise whose sprite lies wholly on the canvas, where
// SSE2 is missing: the same pixels as the general loop in setShapedPixel,
// row by row; stride is the canvas's row length in bytes. The three colours
// share one alpha, so an opaque block is four row copies, and a translucent
// one blends with the source products worked out once per sprite. The alpha
// byte blends like a colour channel whose source value is 255:
// (d * (255 - a) + 255 * a) / 255 = d + (255 - d) * a / 255.
#if !defined(__SSE2__)
inline void fullBlockInside(uint8_t* base, const uint8_t* top, const uint8_t* left, const uint8_t* right,
                            int64_t stride) {
    const unsigned a = top[3];
    const unsigned keep = 255u - a;
    uint8_t rows[2][16];  // the top row, and the rows of the two side faces
    for (int dx = 0; dx < 4; ++dx) {
        memcpy(rows[0] + 4 * dx, top, 4);
        memcpy(rows[1] + 4 * dx, dx < 2 ? left : right, 4);
    }
    if (a == 255) {
        memcpy(base, rows[0], 16);
        for (int dy = 1; dy < 4; ++dy) memcpy(base + dy * stride, rows[1], 16);
        return;
    }
    unsigned add[2][16];
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 16; ++k) add[r][k] = (k % 4 == 3 ? 255u : rows[r][k]) * a;
    for (int dy = 0; dy < 4; ++dy) {
        uint8_t* p = base + dy * stride;
        const int r = dy == 0 ? 0 : 1;
        for (int dx = 0; dx < 4; ++dx, p += 4) {
            if (p[3] == 0) {
                memcpy(p, rows[r] + 4 * dx, 4);
                continue;
            }
            for (int ch = 0; ch < 4; ++ch)
                p[ch] = static_cast<uint8_t>((p[ch] * keep + add[r][4 * dx + ch]) / 255u);
        }
    }
}
#endif

// ---- Face colours of full blocks, cached per thread --------------------------

// The three face colours of a full block for one colour entry and one
// shade. A map has a few thousand such pairs (block kinds x heights x light
// levels), and neighbouring sprites mostly share theirs, so each thread
// keeps the last ones it worked out. The key is the entry's colour,
// brightness and noise bytes themselves, not its block id, so a colour
// table changed between sprites (biome tints) is never served stale.
struct FaceColors {
    uint64_t key;
    float shade;
    uint8_t top[4], left[4], right[4];
#if defined(__SSE2__)
    // The sprite's top row and its side rows (two left, two right pixels)
    // as four pixels each, and, for a translucent entry, the source part of
    // the blend, colour * alpha in 16-bit lanes (the alpha byte blends like
    // a colour whose source value is 255): the low and the high two pixels.
    __m128i rows[2];
    __m128i addLo[2], addHi[2];
#endif
};
constexpr size_t kFaceCacheSize = 1024;
thread_local FaceColors tFaceCache[kFaceCacheSize];
// Set in the key of every filled slot; entry bytes never reach it, so an
// empty (zeroed) slot matches no look-up.
constexpr uint64_t kSlotFilled = uint64_t(1) << 63;

// Returns the red, green, blue, alpha, noise and brightness bytes of an
// entry, put together in registers.
inline uint64_t faceKey(const uint8_t* entry) {
    uint32_t rgba;
    uint16_t rest;
    memcpy(&rgba, entry, 4);
    memcpy(&rest, entry + 4, 2);
    return uint64_t(rgba) | uint64_t(rest) << 32;
}

// Works out the face colours of a cache slot (seldom: out of line, so that
// the look-up stays small).
__attribute__((noinline)) void fillFaceColors(FaceColors& f, const uint8_t* entry, float brightness,
                                              uint64_t key) {
    const int shade = shadeOffset(entry[BRIGHTNESS], brightness);
    for (int ch = 0; ch < 3; ++ch) f.top[ch] = clamp(entry[ch] + shade);
    f.top[3] = entry[PALPHA];
    sideColors(f.top, entry[PALPHA], f.left, f.right);
#if defined(__SSE2__)
    const auto pack = [](const uint8_t* c) {
        return static_cast<int>(uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 |
                                uint32_t(c[3]) << 24);
    };
    const int l = pack(f.left), r = pack(f.right);
    f.rows[0] = _mm_set1_epi32(pack(f.top));
    f.rows[1] = _mm_set_epi32(r, r, l, l);
    const __m128i zero = _mm_setzero_si128();
    const __m128i a16 = _mm_set1_epi16(static_cast<short>(entry[PALPHA]));
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (int k = 0; k < 2; ++k) {
        const __m128i s255 = _mm_or_si128(f.rows[k], alphaBytes);
        f.addLo[k] = _mm_mullo_epi16(_mm_unpacklo_epi8(s255, zero), a16);
        f.addHi[k] = _mm_mullo_epi16(_mm_unpackhi_epi8(s255, zero), a16);
    }
#endif
    f.key = key | kSlotFilled;
    f.shade = brightness;
}

// Returns the face colours of entry lit with brightness, from the calling
// thread's cache.
inline const FaceColors& faceColors(const uint8_t* entry, float brightness) {
    const uint64_t key = faceKey(entry);
    uint32_t bits;
    memcpy(&bits, &brightness, 4);
    const size_t slot =
        static_cast<size_t>(((key * 0x9E3779B97F4A7C15ull) ^ (uint64_t(bits) * 0xC2B2AE3D27D4EB4Full)) >> 54);
    FaceColors& f = tFaceCache[slot];
    uint32_t cachedBits;
    memcpy(&cachedBits, &f.shade, 4);
    if (f.key == (key | kSlotFilled) && cachedBits == bits) return f;
    fillFaceColors(f, entry, brightness, key);
    return f;
}

// A full block without noise whose square lies wholly on the canvas, with
// the rows and blend parts of the cache entry; stride is the canvas's row
// length in bytes.
inline void fullBlockCached(uint8_t* base, const FaceColors& f, int64_t stride) {
#if defined(__SSE2__)
    const unsigned a = f.top[3];
    if (a == 255) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(base), f.rows[0]);
        for (int dy = 1; dy < 4; ++dy)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(base + dy * stride), f.rows[1]);
        return;
    }
    // Every sum d * (255 - a) + s * a is at most 65025, and for all 16-bit
    // x, (x * 0x8081) >> 23 equals x / 255.
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep16 = _mm_set1_epi16(static_cast<short>(255u - a));
    const __m128i div255 = _mm_set1_epi16(static_cast<short>(0x8081));
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (int dy = 0; dy < 4; ++dy) {
        __m128i* row = reinterpret_cast<__m128i*>(base + dy * stride);
        const int k = dy == 0 ? 0 : 1;
        const __m128i d = _mm_loadu_si128(row);
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), keep16), f.addLo[k]);
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), keep16), f.addHi[k]);
        lo = _mm_srli_epi16(_mm_mulhi_epu16(lo, div255), 7);
        hi = _mm_srli_epi16(_mm_mulhi_epu16(hi, div255), 7);
        const __m128i blended = _mm_packus_epi16(lo, hi);
        // An empty pixel (alpha 0) takes the source as it is.
        const __m128i empty = _mm_cmpeq_epi32(_mm_and_si128(d, alphaBytes), zero);
        _mm_storeu_si128(row,
                         _mm_or_si128(_mm_and_si128(empty, f.rows[k]), _mm_andnot_si128(empty, blended)));
    }
#else
    fullBlockInside(base, f.top, f.left, f.right, stride);
#endif
}

// A full block whose square the canvas or the band cuts: pixel by pixel.
__attribute__((noinline)) void fullBlockClipped(const Sprite& s, const FaceColors& f) {
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx)
            blendOnto(spritePixel(s, dx, dy), dy == 0 ? f.top : (dx < 2 ? f.left : f.right));
}

// ---- Grass rows, cached per thread -------------------------------------------

// The four rows of a grass sprite without noise (grass on top, then its
// sides, then two rows of dirt) for a grass entry, a dirt entry and a
// shade, kept per thread like the face colours; the key holds both
// entries' bytes.
struct GrassRows {
    uint64_t key;
    uint32_t dirt, shade;
    alignas(16) uint8_t rows[3][16];  // top, sides, dirt
};
constexpr size_t kGrassCacheSize = 256;
thread_local GrassRows tGrassCache[kGrassCacheSize];

__attribute__((noinline)) void fillGrassRows(GrassRows& g, const uint8_t* entry, const uint8_t* dirt,
                                             float brightness) {
    const int shade = shadeOffset(entry[BRIGHTNESS], brightness);
    uint8_t top[4], left[4], right[4], dirtLeft[4], dirtRight[4];
    for (int ch = 0; ch < 3; ++ch) {
        top[ch] = clamp(entry[ch] + shade);
        dirtLeft[ch] = clamp(dirt[ch] + shade - 25);
        dirtRight[ch] = clamp(dirt[ch] + shade - 15);
    }
    top[3] = entry[PALPHA];
    sideColors(top, entry[PALPHA], left, right);
    dirtLeft[3] = dirtRight[3] = dirt[PALPHA];
    for (int dx = 0; dx < 4; ++dx) {
        memcpy(g.rows[0] + 4 * dx, top, 4);
        memcpy(g.rows[1] + 4 * dx, dx < 2 ? left : right, 4);
        memcpy(g.rows[2] + 4 * dx, dx < 2 ? dirtLeft : dirtRight, 4);
    }
}

// The grass sprite of the grass shape without noise and without the pixel
// rule (every pixel overwritten), its square wholly on the canvas; stride is
// the canvas's row length in bytes.
inline void grassInside(uint8_t* base, const uint8_t* entry, const uint8_t* dirt, float brightness,
                        int64_t stride) {
    const uint64_t key = faceKey(entry);
    uint32_t dirtKey, bits;
    memcpy(&dirtKey, dirt, 4);
    memcpy(&bits, &brightness, 4);
    const size_t slot = static_cast<size_t>(
        ((key * 0x9E3779B97F4A7C15ull) ^ (uint64_t(bits) * 0xC2B2AE3D27D4EB4Full) ^ uint64_t(dirtKey)) >> 56);
    GrassRows& g = tGrassCache[slot];
    if (g.key != (key | kSlotFilled) || g.dirt != dirtKey || g.shade != bits) {
        fillGrassRows(g, entry, dirt, brightness);
        g.key = key | kSlotFilled;
        g.dirt = dirtKey;
        g.shade = bits;
    }
    memcpy(base, g.rows[0], 16);
    memcpy(base + stride, g.rows[1], 16);
    memcpy(base + 2 * stride, g.rows[2], 16);
    memcpy(base + 3 * stride, g.rows[2], 16);
}

// ---- The sprites that are not a plain full block ------------------------------

// A full block with noise: top face, then the left and right faces, each
// pixel with its random offset (noiseOption: the run's noise amount).
void drawNoisyFullBlock(unsigned int x, unsigned int y, const uint8_t* entry, const uint8_t* top,
                        float brightness, int32_t noiseOption) {
    uint8_t left[4], right[4];
    sideColors(top, top[3], left, right);
    const int64_t noise =
        noiseOption == 0 || entry[NOISE] == 0
            ? 0
            : noiseAmount(colorBrightness(top[0], top[1], top[2]), entry[NOISE], noiseOption);
    const Sprite s = spriteAt(x, y, 4);
    if (noise == 0 && s.inside) {
        fullBlockCached(s.base, faceColors(entry, brightness), g_Canvas.localRowBytes());
        return;
    }
    for (int dy = 0; dy < 4; ++dy) {
        for (int dx = 0; dx < 4; ++dx) {
            const uint8_t* color = dy == 0 ? top : (dx < 2 ? left : right);
            uint8_t* p = spritePixel(s, dx, dy);
            blendOnto(p, color);
            if (noise != 0) addNoise(p, noise, kNoiseWeights[dy][dx]);
        }
    }
}

// Every other sprite: special shapes, noise, and full blocks with noise.
__attribute__((noinline)) void setShapedPixel(unsigned int x, unsigned int y, unsigned char blockId,
                                              const uint8_t* entry, float brightness,
                                              const SpriteOptions& options) {
    const int shade = shadeOffset(entry[BRIGHTNESS], brightness);
    const uint8_t top[4] = {clamp(entry[PRED] + shade), clamp(entry[PGREEN] + shade),
                            clamp(entry[PBLUE] + shade), entry[PALPHA]};
    const BlockShape shape = blockShape(blockId);
    if (shape != BlockShape::kFullBlock)
        drawBlockShape(shape, x, y, top, shade, options);
    else
        drawNoisyFullBlock(x, y, entry, top, brightness, options.noise);
}

}  // namespace

void setDrawingBand(int64_t left, int64_t right) {
    tBandLeft = left < 0 ? 0 : left;
    tBandRight = right;
}

void clearDrawingBand() { setDrawingBand(0, INT64_MAX); }

void setDrawingColors(uint8_t (*table)[8]) { tColors = table; }

uint8_t (*drawingColors())[8] { return spriteColors(); }

void setPixel(unsigned int x, unsigned int y, unsigned char blockId, float brightness,
              const SpriteOptions& options) {
    const uint8_t* entry = spriteColors()[blockId];
    if (blockShape(blockId) == BlockShape::kFullBlock && (options.noise == 0 || entry[NOISE] == 0)) {
        // The common sprite: a full block without noise.
        const FaceColors& f = faceColors(entry, brightness);
        const Sprite s = spriteAt(x, y, 4);
        if (s.inside)
            fullBlockCached(s.base, f, g_Canvas.localRowBytes());
        else
            fullBlockClipped(s, f);
        return;
    }
    if (blockId == block::kGrass && options.noise == 0 && !options.blendAll) {
        // Grass, the usual top of the land.
        const Sprite s = spriteAt(x, y, 4);
        if (s.inside) {
            grassInside(s.base, entry, spriteColors()[block::kDirt], brightness, g_Canvas.localRowBytes());
            return;
        }
    }
    setShapedPixel(x, y, blockId, entry, brightness, options);
}

void setColumnPixels(unsigned int x, const ColumnSprite* sprites, size_t count,
                     const SpriteOptions& options) {
    if (count == 0) return;
    const Canvas& canvas = g_Canvas;
    // The rows the column's sprites cover, and whether they all lie wholly
    // inside the canvas and the thread's band.
    int64_t low = INT64_MAX, high = INT64_MIN;
    for (size_t i = 0; i < count; ++i) {
        const int64_t cy = static_cast<int64_t>(static_cast<int32_t>(sprites[i].y));
        low = cy < low ? cy : low;
        high = cy > high ? cy : high;
    }
    const int64_t cx = static_cast<int64_t>(static_cast<int32_t>(x)) + canvas.offsetX();
    low += canvas.offsetY();
    high += canvas.offsetY();
    const bool inside = canvas.pixels() != nullptr && options.noise == 0 && cx >= tBandLeft &&
                        cx + 4 <= canvas.localWidth() && cx + 4 <= tBandRight && low >= 0 &&
                        high + 4 <= canvas.localHeight();
    if (!inside) {
        for (size_t i = 0; i < count; ++i)
            setPixel(x, sprites[i].y, sprites[i].id, sprites[i].brightness, options);
        return;
    }
    // Everything the sprites read is loaded once: the image stores below
    // may alias any byte, so the compiler would load it again per sprite.
    uint8_t(*const table)[8] = spriteColors();
    const uint8_t* dirt = table[block::kDirt];
    const int64_t stride = canvas.localRowBytes();
    uint8_t* const column = canvas.pixels() + (int64_t(canvas.offsetY()) * stride + cx * 4);
    const bool blendAll = options.blendAll;
    for (size_t i = 0; i < count; ++i) {
        const ColumnSprite& c = sprites[i];
        const uint8_t* entry = table[c.id];
        uint8_t* base = column + static_cast<int64_t>(static_cast<int32_t>(c.y)) * stride;
        if (blockShape(c.id) == BlockShape::kFullBlock)
            fullBlockCached(base, faceColors(entry, c.brightness), stride);
        else if (c.id == block::kGrass && !blendAll)
            grassInside(base, entry, dirt, c.brightness, stride);
        else
            setShapedPixel(x, c.y, c.id, entry, c.brightness, options);
    }
}

void blendPixel(unsigned int x, unsigned int y, unsigned char blockId, float strength,
                const SpriteOptions& options) {
    const uint8_t* entry = spriteColors()[blockId];
    const uint8_t alpha = clamp(static_cast<int>(truncPinned(strength * entry[PALPHA], 1e6)));
    const uint8_t row[4] = {entry[PRED], entry[PGREEN], entry[PBLUE], alpha};
    uint8_t left[4], right[4];
    sideColors(entry, alpha, left, right);
    const int64_t noise = options.noise == 0
                              ? 0
                              : noiseAmount(colorBrightness(entry[PRED], entry[PGREEN], entry[PBLUE]),
                                            entry[NOISE], options.noise);
    const Sprite s = spriteAt(x, y, 2);
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 4; ++dx) {
            const uint8_t* color = dy == 0 ? row : (dx < 2 ? left : right);
            uint8_t* p = spritePixel(s, dx, dy);
            blendOnto(p, color);
            if (noise != 0) addNoise(p, noise, kNoiseWeights[dy][dx]);
        }
    }
}
