#include "output/draw_png.h"

#include <png.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "colors/colors.h"
#include "app/settings.h"
#include "colors/biome_state.h"
#include "world/terrain.h"
#include "base/numbers.h"
#include "base/platform.h"
#include "base/progress.h"
#include "base/workers.h"

// ---- Canvas state ----------------------------------------------------------
//
// The canvas holds RGBA rows of either the whole picture or, with the disk
// cache, of the piece being drawn. Picture coordinates are shifted by
// gOffsetX/gOffsetY before they are addressed (non-zero only for a piece
// clipped at the picture's left or top edge).

static uint8_t* gImageBuffer = nullptr;
static int32_t gPngWidth = 0;
static int32_t gPngHeight = 0;
static int32_t gPngLineWidthChans = 0;
static int64_t gPngSize = 0;
static int32_t gPngLocalWidth = 0;
static int32_t gPngLocalHeight = 0;
static int32_t gPngLocalLineWidthChans = 0;
static int64_t gPngLocalSize = 0;  // capacity of gImageBuffer; only grows
static int32_t gOffsetX = 0;
static int32_t gOffsetY = 0;

// ---- PNG state -------------------------------------------------------------

static png_structp pngPtrMain = nullptr;
static png_infop pngInfoPtrMain = nullptr;
// The encoder that owns the canvas contents: pngPtrMain for an in-memory
// picture, a piece's encoder while it is saved, else null.
static png_structp pngPtrCurrent = nullptr;
static FILE* gPngMainFile = nullptr;  // the single output file (owned by the caller)
static std::string gOutputName;

// ---- Disk cache state ------------------------------------------------------

struct ImagePart {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;  // during composition: rows not read yet
    std::string path;
    FILE* file;
    png_structp pngPtr;
    png_infop pngInfoPtr;
};

static std::vector<ImagePart*> partialImages;
static FILE* gPngPartialFileHandle = nullptr;

static char kSoftwareKey[] = "Software";
static char kSoftwareText[] = "vorlith";

// ---- Small helpers ---------------------------------------------------------

static int32_t saturate32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Truncates toward zero; NaN and values beyond +-limit are pinned to -limit
// or +limit (far beyond anything that still changes a colour channel).
static int64_t truncPinned(double v, double limit) {
    if (!(v > -limit)) return static_cast<int64_t>(-limit);
    if (v > limit) return static_cast<int64_t>(limit);
    return static_cast<int64_t>(v);
}

static float mib(int64_t bytes) { return static_cast<float>(bytes) * (1.0f / 1048576.0f); }

// Width in pixels of the tile writer's row: a multiple of 4096 that holds
// the picture row.
static int64_t tileRowWidth(int64_t width) {
    int64_t w = ((width - 5) / 4096 + 1) * 4096;
    if (w < width) w = (width + 4095) / 4096 * 4096;
    return w;
}

static void reportMainWriteError() {
    if (gOutputName.empty()) puts("Error writing the picture file.");
    else printf("Error writing to '%s'.\n", gOutputName.c_str());
}

// Each libpng call that may raise an error runs inside one of these, with
// the error return point set in the same frame; a raised error turns into
// a false result. Only plain data lives in these frames.

static bool pngWriteHeader(png_structp png, png_infop info, FILE* file, png_uint_32 width,
                           png_uint_32 height, bool softwareText, int compressionLevel) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    if (compressionLevel >= 0) png_set_compression_level(png, compressionLevel);
    // Unfiltered rows, as in the final picture's own encoder.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (softwareText) {
        png_text text;
        memset(&text, 0, sizeof(text));
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = kSoftwareKey;
        text.text = kSoftwareText;
        text.text_length = strlen(kSoftwareText);
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    return true;
}

static bool pngWriteRow(png_structp png, const uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, row);
    return true;
}

static bool pngWriteEnd(png_structp png) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, nullptr);
    return true;
}

static bool pngReadHeader(png_structp png, png_infop info, FILE* file, png_uint_32* width,
                          png_uint_32* height, int* bitDepth, int* colorType, int* interlace) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    png_get_IHDR(png, info, width, height, bitDepth, colorType, interlace, nullptr, nullptr);
    return true;
}

static bool pngReadRow(png_structp png, uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

// Flushes a file and tells whether every write to it succeeded.
static bool flushedWithoutError(FILE* file) {
    bool ok = fflush(file) == 0;
    if (ferror(file)) ok = false;
    return ok;
}

static void destroyMainStream() {
    if (pngPtrCurrent == pngPtrMain) pngPtrCurrent = nullptr;
    if (pngPtrMain != nullptr) png_destroy_write_struct(&pngPtrMain, &pngInfoPtrMain);
    pngPtrMain = nullptr;
    pngInfoPtrMain = nullptr;
}

// ---- Canvas geometry -------------------------------------------------------

uint64_t calcImageSize(int chunksX, int chunksZ, unsigned levels, int& width, int& height,
                       bool piece) {
    const __int128 s = static_cast<__int128>(chunksX) + chunksZ;
    const __int128 margin = piece ? 3 : 10;
    const __int128 w = 32 * s + margin;
    const __int128 h = static_cast<__int128>(levels) * g_Settings.offsetY + 16 * s + margin;
    width = saturate32(w > INT64_MAX ? INT64_MAX : static_cast<int64_t>(w));
    height = saturate32(h > INT64_MAX ? INT64_MAX : (h < INT64_MIN ? INT64_MIN : static_cast<int64_t>(h)));
    if (w <= 0 || h <= 0) return 0;
    const unsigned __int128 bytes = static_cast<unsigned __int128>(w) * 4 * static_cast<unsigned __int128>(h);
    if (bytes > UINT64_MAX) return UINT64_MAX;
    return static_cast<uint64_t>(bytes);
}

bool pictureSizeOk(int64_t width, int64_t height, bool tiles) {
#ifdef PNG_USER_WIDTH_MAX
    const int64_t maxWidth = PNG_USER_WIDTH_MAX;
#else
    const int64_t maxWidth = 0x7fffffff;
#endif
#ifdef PNG_USER_HEIGHT_MAX
    const int64_t maxHeight = PNG_USER_HEIGHT_MAX;
#else
    const int64_t maxHeight = 0x7fffffff;
#endif
    if (width < 1 || height < 1) return false;
    if (width > 0x7fffffff || height > 0x7fffffff) return false;
    if (!tiles) return width <= maxWidth && height <= maxHeight;
    return tileRowWidth(width) * 4 <= 0x7fffffff;
}

bool createImageBuffer(unsigned width, unsigned height, bool diskCache) {
    // The row length in bytes and the height must fit the canvas state.
    if (width > INT32_MAX / 4 || height > INT32_MAX) {
        printf("Error: a %ux%u picture is too large.\n", width, height);
        return false;
    }
    gPngWidth = gPngLocalWidth = static_cast<int32_t>(width);
    gPngHeight = gPngLocalHeight = static_cast<int32_t>(height);
    gPngLineWidthChans = gPngLocalLineWidthChans = static_cast<int32_t>(width * 4);
    gPngSize = gPngLocalSize = static_cast<int64_t>(width) * 4 * height;
    gOffsetX = gOffsetY = 0;
    printf("Image dimensions are %dx%d, 32bpp, %.2fMiB\n", gPngWidth, gPngHeight, mib(gPngSize));

    free(gImageBuffer);
    gImageBuffer = nullptr;
    if (diskCache) return true;
    if (static_cast<uint64_t>(gPngSize) <= SIZE_MAX) {
        gImageBuffer = static_cast<uint8_t*>(calloc(gPngSize > 0 ? static_cast<size_t>(gPngSize) : 1, 1));
    }
    if (gImageBuffer == nullptr) {
        printf("Error: not enough memory for a %dx%d picture.\n", gPngWidth, gPngHeight);
        return false;
    }
    return true;
}

// ---- Sprite drawing ----------------------------------------------------------

// Where a sprite lies on the canvas. When the whole square is inside, pixels
// are addressed straight from base; otherwise each pixel is tested and the
// ones off the canvas are skipped. Coordinates are taken as signed 32-bit
// values, so a position just left of or above the canvas clips instead of
// wrapping around.
struct Sprite {
    uint8_t* base;
    int64_t cx, cy;
    bool inside;
};

// The canvas columns this thread may write (all of them unless it draws one
// band of a picture drawn side by side).
static thread_local int64_t tBandLeft = 0;
static thread_local int64_t tBandRight = INT64_MAX;

void setDrawingBand(int64_t left, int64_t right) {
    tBandLeft = left < 0 ? 0 : left;
    tBandRight = right;
}

void clearDrawingBand() { setDrawingBand(0, INT64_MAX); }

// The colour table of the calling thread's sprites (null: colors).
static thread_local uint8_t (*tColors)[8] = nullptr;

void setDrawingColors(uint8_t (*table)[8]) { tColors = table; }

uint8_t (*drawingColors())[8] { return tColors != nullptr ? tColors : colors; }

static inline Sprite spriteAt(unsigned int x, unsigned int y, int rows) {
    Sprite s;
    s.cx = static_cast<int64_t>(static_cast<int32_t>(x)) + gOffsetX;
    s.cy = static_cast<int64_t>(static_cast<int32_t>(y)) + gOffsetY;
    s.inside = gImageBuffer != nullptr && s.cx >= tBandLeft && s.cy >= 0 && s.cx + 4 <= gPngLocalWidth &&
               s.cx + 4 <= tBandRight && s.cy + rows <= gPngLocalHeight;
    s.base = s.inside ? gImageBuffer + s.cy * gPngLocalLineWidthChans + s.cx * 4 : nullptr;
    return s;
}

static inline uint8_t* spritePixel(const Sprite& s, int dx, int dy) {
    if (s.inside) return s.base + static_cast<int64_t>(dy) * gPngLocalLineWidthChans + dx * 4;
    const int64_t px = s.cx + dx;
    const int64_t py = s.cy + dy;
    if (gImageBuffer == nullptr || px < tBandLeft || py < 0 || px >= gPngLocalWidth || px >= tBandRight ||
        py >= gPngLocalHeight)
        return nullptr;
    return gImageBuffer + py * gPngLocalLineWidthChans + px * 4;
}

// The pixel rule: an empty pixel or an opaque source is replaced, anything
// else is alpha blended.
static inline void blendOnto(uint8_t* p, const uint8_t* c) {
    if (p == nullptr) return;
    if (p[3] == 0 || c[3] == 255) {
        memcpy(p, c, 4);
        return;
    }
    const unsigned a = c[3];
    p[0] = static_cast<uint8_t>((p[0] * (255u - a) + c[0] * a) / 255u);
    p[1] = static_cast<uint8_t>((p[1] * (255u - a) + c[1] * a) / 255u);
    p[2] = static_cast<uint8_t>((p[2] * (255u - a) + c[2] * a) / 255u);
    p[3] = static_cast<uint8_t>(p[3] + (255u - p[3]) * a / 255u);
}

static inline void overwrite(uint8_t* p, const uint8_t* c) {
    if (p != nullptr) memcpy(p, c, 4);
}

static inline void writePixel(uint8_t* p, const uint8_t* c, bool pixelRule) {
    if (pixelRule) blendOnto(p, c);
    else overwrite(p, c);
}

static void modColor(unsigned char* pixel, int offset) {
    pixel[0] = clamp(pixel[0] + offset);
    pixel[1] = clamp(pixel[1] + offset);
    pixel[2] = clamp(pixel[2] + offset);
}

// Noise amount for a colour of brightness b and a noise byte.
static inline int64_t noiseAmount(int b, uint8_t noiseByte) {
    if (g_Settings.noise == 0 || noiseByte == 0) return 0;
    const float scale = static_cast<float>(static_cast<int64_t>(g_Settings.noise) * noiseByte);
    const float amount = static_cast<float>(b + 10) / 2650.0f * scale;
    return truncPinned(amount, 1e15);
}

// Draws one random number and offsets the pixel by it. The number is drawn
// even when the pixel is off the canvas, so the random sequence does not
// depend on clipping.
static inline void addNoise(uint8_t* p, int64_t amount, int weight) {
    const int64_t r = rand();
    if (p == nullptr) return;
    int64_t offset = r % (2 * amount) - weight * amount;
    if (offset < -512) offset = -512;
    if (offset > 512) offset = 512;
    modColor(p, static_cast<int>(offset));
}

static const int kNoiseWeights[4][4] = {{1, 1, 1, 1}, {1, 2, 2, 1}, {2, 1, 1, 2}, {1, 2, 2, 1}};

// Shade factor of every brightness b: b / 323 + 0.21, worked out once
// rather than with a division per sprite.
struct ShadeFactors {
    double of[256];
    ShadeFactors() {
        for (int b = 0; b < 256; ++b)
            of[b] = static_cast<double>(b) / static_cast<double>(323.0f) + static_cast<double>(0.21f);
    }
};
static const ShadeFactors kShadeFactors;

// Shade offset of a colour entry of brightness b lit with value f.
static inline int shadeOffset(uint8_t b, float f) {
    return static_cast<int>(truncPinned(kShadeFactors.of[b] * static_cast<double>(f), 1e6));
}

static void setSnowBA(unsigned int x, unsigned int y, const uint8_t* top) {
    const Sprite s = spriteAt(x, y, 4);
    for (int dx = 0; dx < 4; ++dx) blendOnto(spritePixel(s, dx, 1), top);
}

static void setFire(unsigned int x, unsigned int y, const uint8_t* top, const uint8_t* right,
                    const uint8_t* left) {
    const Sprite s = spriteAt(x, y, 4);
    blendOnto(spritePixel(s, 0, 0), right);
    blendOnto(spritePixel(s, 2, 0), left);
    blendOnto(spritePixel(s, 0, 1), left);
    blendOnto(spritePixel(s, 1, 1), top);
    blendOnto(spritePixel(s, 3, 1), right);
    blendOnto(spritePixel(s, 0, 2), left);
    blendOnto(spritePixel(s, 2, 2), top);
    blendOnto(spritePixel(s, 3, 2), right);
    blendOnto(spritePixel(s, 2, 3), right);
}

static void setRedwire(unsigned int x, unsigned int y, const uint8_t* top) {
    const Sprite s = spriteAt(x, y, 4);
    blendOnto(spritePixel(s, 1, 2), top);
    blendOnto(spritePixel(s, 2, 2), top);
}

static void setFence(unsigned int x, unsigned int y, const uint8_t* top) {
    const Sprite s = spriteAt(x, y, 4);
    blendOnto(spritePixel(s, 1, 0), top);
    blendOnto(spritePixel(s, 2, 0), top);
    blendOnto(spritePixel(s, 1, 1), top);
    blendOnto(spritePixel(s, 1, 2), top);
    blendOnto(spritePixel(s, 2, 2), top);
}

// clamp() for the sprite colours, inlined here.
static inline uint8_t clampChannel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The grass sprite: grass on top, dirt on the lower two rows of both sides,
// noise on the top row only. pixelRule false overwrites every pixel.
static void drawGrass(unsigned int x, unsigned int y, const uint8_t* top, const uint8_t* right,
                      const uint8_t* left, int shade, bool pixelRule) {
    const uint8_t* dirt = drawingColors()[3];
    // Shade and side darkening are added first and clamped once.
    const uint8_t dirtLeft[4] = {clampChannel(dirt[PRED] + shade - 25), clampChannel(dirt[PGREEN] + shade - 25),
                                 clampChannel(dirt[PBLUE] + shade - 25), dirt[PALPHA]};
    const uint8_t dirtRight[4] = {clampChannel(dirt[PRED] + shade - 15), clampChannel(dirt[PGREEN] + shade - 15),
                                  clampChannel(dirt[PBLUE] + shade - 15), dirt[PALPHA]};
    const int64_t noise =
        g_Settings.noise == 0 ? 0 : noiseAmount(colorBrightness(top[0], top[1], top[2]), drawingColors()[2][NOISE]);
    const Sprite s = spriteAt(x, y, 4);
    for (int dx = 0; dx < 4; ++dx) {
        uint8_t* p = spritePixel(s, dx, 0);
        writePixel(p, top, pixelRule);
        if (noise != 0) addNoise(p, noise, 1);
    }
    writePixel(spritePixel(s, 0, 1), left, pixelRule);
    writePixel(spritePixel(s, 1, 1), left, pixelRule);
    writePixel(spritePixel(s, 2, 1), right, pixelRule);
    writePixel(spritePixel(s, 3, 1), right, pixelRule);
    for (int dy = 2; dy < 4; ++dy) {
        writePixel(spritePixel(s, 0, dy), dirtLeft, pixelRule);
        writePixel(spritePixel(s, 1, dy), dirtLeft, pixelRule);
        writePixel(spritePixel(s, 2, dy), dirtRight, pixelRule);
        writePixel(spritePixel(s, 3, dy), dirtRight, pixelRule);
    }
}

static void setGrass(unsigned int x, unsigned int y, const uint8_t* top, const uint8_t* right,
                     const uint8_t* left, int shade) {
    drawGrass(x, y, top, right, left, shade, false);
}

// Writes the listed sprite pixels in one colour.
static void drawPixels(unsigned int x, unsigned int y, const int (*pixels)[2], int count,
                       const uint8_t* color, bool pixelRule) {
    const Sprite s = spriteAt(x, y, 4);
    for (int i = 0; i < count; ++i) writePixel(spritePixel(s, pixels[i][0], pixels[i][1]), color, pixelRule);
}

static const int kThinLayer[4][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
static const int kPlant[4][2] = {{1, 1}, {3, 1}, {2, 2}, {1, 3}};
static const int kTorch[2][2] = {{2, 1}, {2, 2}};
static const int kHalfStep[8][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}};


// A full block without noise whose sprite lies wholly on the canvas, where
// SSE2 is missing: the same pixels as the general loop in setPixel, row by
// row. The three colours share one alpha, so an opaque block is four row
// copies, and a translucent one blends with the source products worked out
// once per sprite. The alpha byte blends like a colour channel whose source
// value is 255: (d * (255 - a) + 255 * a) / 255 = d + (255 - d) * a / 255.
#if !defined(__SSE2__)
static inline void fullBlockInside(uint8_t* base, const uint8_t* top, const uint8_t* left,
                                   const uint8_t* right) {
    const int64_t stride = gPngLocalLineWidthChans;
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

// Block ids drawn as a plain full block (no special shape).
struct FullBlockIds {
    bool is[256];
    FullBlockIds() {
        for (bool& b : is) b = true;
        for (int id : {27, 28, 66, 78, 96, 30, 32, 37, 38, 39, 40, 104, 105, 111, 115, 50, 75, 76, 55, 85, 101,
                       106, 107, 113, 2, 31, 51, 26, 44, 92, 233, 234, 235, 236, 237})
            is[id] = false;
    }
};
static const FullBlockIds kFullBlock;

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
static constexpr size_t kFaceCacheSize = 1024;
static thread_local FaceColors tFaceCache[kFaceCacheSize];
// Set in the key of every filled slot; entry bytes never reach it, so an
// empty (zeroed) slot matches no look-up.
static constexpr uint64_t kSlotFilled = uint64_t(1) << 63;

// Red, green, blue, alpha, noise and brightness bytes of an entry, put
// together in registers.
static inline uint64_t faceKey(const uint8_t* entry) {
    uint32_t rgba;
    uint16_t rest;
    memcpy(&rgba, entry, 4);
    memcpy(&rest, entry + 4, 2);
    return uint64_t(rgba) | uint64_t(rest) << 32;
}

// Works out the face colours of a cache slot (seldom: out of line, so that
// the look-up stays small).
static __attribute__((noinline)) void fillFaceColors(FaceColors& f, const uint8_t* entry, float brightness,
                                                     uint64_t key) {
    const int shade = shadeOffset(entry[BRIGHTNESS], brightness);
    for (int ch = 0; ch < 3; ++ch) {
        f.top[ch] = clampChannel(entry[ch] + shade);
        f.left[ch] = clampChannel(f.top[ch] - 27);
        f.right[ch] = clampChannel(f.top[ch] - 17);
    }
    f.top[3] = f.left[3] = f.right[3] = entry[PALPHA];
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

static inline const FaceColors& faceColors(const uint8_t* entry, float brightness) {
    const uint64_t key = faceKey(entry);
    uint32_t bits;
    memcpy(&bits, &brightness, 4);
    const size_t slot = static_cast<size_t>(((key * 0x9E3779B97F4A7C15ull) ^ (uint64_t(bits) * 0xC2B2AE3D27D4EB4Full)) >> 54);
    FaceColors& f = tFaceCache[slot];
    uint32_t cachedBits;
    memcpy(&cachedBits, &f.shade, 4);
    if (f.key == (key | kSlotFilled) && cachedBits == bits) return f;
    fillFaceColors(f, entry, brightness, key);
    return f;
}

// fullBlockInside with the rows and blend parts of the cache entry; stride
// is the canvas's row length in bytes.
static inline void fullBlockCached(uint8_t* base, const FaceColors& f, int64_t stride) {
#if defined(__SSE2__)
    const unsigned a = f.top[3];
    if (a == 255) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(base), f.rows[0]);
        for (int dy = 1; dy < 4; ++dy) _mm_storeu_si128(reinterpret_cast<__m128i*>(base + dy * stride), f.rows[1]);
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
        _mm_storeu_si128(row, _mm_or_si128(_mm_and_si128(empty, f.rows[k]), _mm_andnot_si128(empty, blended)));
    }
#else
    (void)stride;
    fullBlockInside(base, f.top, f.left, f.right);
#endif
}

// A full block whose square the canvas or the band cuts: pixel by pixel.
static __attribute__((noinline)) void fullBlockClipped(const Sprite& s, const FaceColors& f) {
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) blendOnto(spritePixel(s, dx, dy), dy == 0 ? f.top : (dx < 2 ? f.left : f.right));
}

// The four rows of a grass sprite without noise (grass on top, then its
// sides, then two rows of dirt) for a grass entry, a dirt entry and a
// shade, kept per thread like the face colours; the key holds both
// entries' bytes.
struct GrassRows {
    uint64_t key;
    uint32_t dirt, shade;
    alignas(16) uint8_t rows[3][16];  // top, sides, dirt
};
static constexpr size_t kGrassCacheSize = 256;
static thread_local GrassRows tGrassCache[kGrassCacheSize];

static __attribute__((noinline)) void fillGrassRows(GrassRows& g, const uint8_t* entry, const uint8_t* dirt,
                                                    float brightness) {
    const int shade = shadeOffset(entry[BRIGHTNESS], brightness);
    uint8_t top[4], left[4], right[4], dirtLeft[4], dirtRight[4];
    for (int ch = 0; ch < 3; ++ch) {
        top[ch] = clampChannel(entry[ch] + shade);
        left[ch] = clampChannel(top[ch] - 27);
        right[ch] = clampChannel(top[ch] - 17);
        dirtLeft[ch] = clampChannel(dirt[ch] + shade - 25);
        dirtRight[ch] = clampChannel(dirt[ch] + shade - 15);
    }
    top[3] = left[3] = right[3] = entry[PALPHA];
    dirtLeft[3] = dirtRight[3] = dirt[PALPHA];
    for (int dx = 0; dx < 4; ++dx) {
        memcpy(g.rows[0] + 4 * dx, top, 4);
        memcpy(g.rows[1] + 4 * dx, dx < 2 ? left : right, 4);
        memcpy(g.rows[2] + 4 * dx, dx < 2 ? dirtLeft : dirtRight, 4);
    }
}

// The grass sprite of drawGrass without noise and without the pixel rule
// (every pixel overwritten), its square wholly on the canvas.
static inline void grassInside(uint8_t* base, const uint8_t* entry, const uint8_t* dirt, float brightness,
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

static void setShapedPixel(unsigned int x, unsigned int y, unsigned char blockId, const uint8_t* entry,
                           float brightness);

void setPixel(unsigned int x, unsigned int y, unsigned char blockId, float brightness) {
    const uint8_t* entry = drawingColors()[blockId];
    if (kFullBlock.is[blockId] && (g_Settings.noise == 0 || entry[NOISE] == 0)) {
        // The common sprite: a full block without noise.
        const FaceColors& f = faceColors(entry, brightness);
        const Sprite s = spriteAt(x, y, 4);
        if (s.inside) fullBlockCached(s.base, f, gPngLocalLineWidthChans);
        else fullBlockClipped(s, f);
        return;
    }
    if (blockId == 2 && g_Settings.noise == 0 && g_Settings.blendAll == 0) {
        // Grass, the usual top of the land.
        const Sprite s = spriteAt(x, y, 4);
        if (s.inside) {
            grassInside(s.base, entry, drawingColors()[3], brightness, gPngLocalLineWidthChans);
            return;
        }
    }
    setShapedPixel(x, y, blockId, entry, brightness);
}

void setColumnPixels(unsigned int x, const ColumnSprite* sprites, size_t count) {
    if (count == 0) return;
    // The rows the column's sprites cover, and whether they all lie wholly
    // inside the canvas and the thread's band.
    int64_t low = INT64_MAX, high = INT64_MIN;
    for (size_t i = 0; i < count; ++i) {
        const int64_t cy = static_cast<int64_t>(static_cast<int32_t>(sprites[i].y));
        low = cy < low ? cy : low;
        high = cy > high ? cy : high;
    }
    const int64_t cx = static_cast<int64_t>(static_cast<int32_t>(x)) + gOffsetX;
    low += gOffsetY;
    high += gOffsetY;
    const bool inside = gImageBuffer != nullptr && g_Settings.noise == 0 && cx >= tBandLeft && cx + 4 <= gPngLocalWidth &&
                        cx + 4 <= tBandRight && low >= 0 && high + 4 <= gPngLocalHeight;
    if (!inside) {
        for (size_t i = 0; i < count; ++i) setPixel(x, sprites[i].y, sprites[i].id, sprites[i].brightness);
        return;
    }
    // Everything the sprites read is loaded once: the image stores below
    // may alias any byte, so the compiler would load it again per sprite.
    uint8_t(*const table)[8] = drawingColors();
    const uint8_t* dirt = table[3];
    const int64_t stride = gPngLocalLineWidthChans;
    uint8_t* const column = gImageBuffer + (int64_t(gOffsetY) * stride + cx * 4);
    const bool blendAll = g_Settings.blendAll != 0;
    for (size_t i = 0; i < count; ++i) {
        const ColumnSprite& c = sprites[i];
        const uint8_t* entry = table[c.id];
        uint8_t* base = column + static_cast<int64_t>(static_cast<int32_t>(c.y)) * stride;
        if (kFullBlock.is[c.id])
            fullBlockCached(base, faceColors(entry, c.brightness), stride);
        else if (c.id == 2 && !blendAll)
            grassInside(base, entry, dirt, c.brightness, stride);
        else
            setShapedPixel(x, c.y, c.id, entry, c.brightness);
    }
}

// Every other sprite: special shapes, noise, and full blocks with noise.
static __attribute__((noinline)) void setShapedPixel(unsigned int x, unsigned int y, unsigned char blockId,
                                                     const uint8_t* entry, float brightness) {
    const int shade = shadeOffset(entry[BRIGHTNESS], brightness);
    const uint8_t top[4] = {clampChannel(entry[PRED] + shade), clampChannel(entry[PGREEN] + shade),
                            clampChannel(entry[PBLUE] + shade), entry[PALPHA]};
    const bool blendAll = g_Settings.blendAll != 0;

    switch (blockId) {
    case 27: case 28: case 66:
        setSnowBA(x, y, top);
        return;
    case 78: case 96:
        drawPixels(x, y, kThinLayer, 4, top, blendAll);
        return;
    case 30: case 32: case 37: case 38: case 39: case 40: case 104: case 105: case 111: case 115:
        drawPixels(x, y, kPlant, 4, top, blendAll);
        return;
    case 50: case 75: case 76:
        drawPixels(x, y, kTorch, 2, top, blendAll);
        return;
    case 55:
        setRedwire(x, y, top);
        return;
    case 85: case 101: case 106: case 107: case 113:
        setFence(x, y, top);
        return;
    default:
        break;
    }

    const uint8_t left[4] = {clampChannel(top[0] - 27), clampChannel(top[1] - 27), clampChannel(top[2] - 27),
                             top[3]};
    const uint8_t right[4] = {clampChannel(top[0] - 17), clampChannel(top[1] - 17), clampChannel(top[2] - 17),
                              top[3]};

    switch (blockId) {
    case 2:
        if (blendAll) drawGrass(x, y, top, right, left, shade, true);
        else setGrass(x, y, top, right, left, shade);
        return;
    case 31: case 51:
        setFire(x, y, top, right, left);
        return;
    case 26: case 44: case 92: case 233: case 234: case 235: case 236: case 237:
        drawPixels(x, y, kHalfStep, 8, top, blendAll);
        return;
    default:
        break;
    }

    // Full block: top face, then the left and right faces.
    const int64_t noise = g_Settings.noise == 0 || entry[NOISE] == 0
                              ? 0
                              : noiseAmount(colorBrightness(top[0], top[1], top[2]), entry[NOISE]);
    const Sprite s = spriteAt(x, y, 4);
    if (noise == 0 && s.inside) {
        fullBlockCached(s.base, faceColors(entry, brightness), gPngLocalLineWidthChans);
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

void blendPixel(unsigned int x, unsigned int y, unsigned char blockId, float strength) {
    const uint8_t* entry = drawingColors()[blockId];
    const uint8_t alpha = clamp(static_cast<int>(truncPinned(strength * entry[PALPHA], 1e6)));
    const uint8_t row[4] = {entry[PRED], entry[PGREEN], entry[PBLUE], alpha};
    const uint8_t left[4] = {clamp(entry[PRED] - 27), clamp(entry[PGREEN] - 27), clamp(entry[PBLUE] - 27), alpha};
    const uint8_t right[4] = {clamp(entry[PRED] - 17), clamp(entry[PGREEN] - 17), clamp(entry[PBLUE] - 17), alpha};
    const int64_t noise =
        g_Settings.noise == 0 ? 0 : noiseAmount(colorBrightness(entry[PRED], entry[PGREEN], entry[PBLUE]), entry[NOISE]);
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

// ---- PNG output --------------------------------------------------------------

void setOutputName(const char* name) { gOutputName = name != nullptr ? name : ""; }

bool createImage(FILE* file, unsigned width, unsigned height, bool diskCache) {
    if (!pictureSizeOk(width, height, false)) {
        printf("Error: a %ux%u picture is too large for a PNG file.\n", width, height);
        return false;
    }
    if (!createImageBuffer(width, height, diskCache)) return false;
    destroyMainStream();
    gPngMainFile = file;
    if (file == nullptr) return false;
    fseek(file, 0, SEEK_SET);
    pngPtrMain = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (pngPtrMain == nullptr) return false;
    pngInfoPtrMain = png_create_info_struct(pngPtrMain);
    if (pngInfoPtrMain == nullptr) {
        destroyMainStream();
        return false;
    }
    // The header is flushed at once so that an unwritable output shows up
    // before any drawing.
    if (!pngWriteHeader(pngPtrMain, pngInfoPtrMain, file, width, height, true, -1) ||
        !flushedWithoutError(file)) {
        destroyMainStream();
        reportMainWriteError();
        return false;
    }
    if (!diskCache) pngPtrCurrent = pngPtrMain;
    return true;
}

// ---- The single file's image data, compressed in parallel --------------------
//
// libpng writes the signature, IHDR and the text chunk (createImage); the
// image data is written here, as one zlib stream cut into strips of rows.
// Each strip is filtered and deflated on its own, by whichever worker takes
// it: its deflate stream starts with the 32 KiB of filtered data that come
// before it as dictionary (so it compresses about as well as one stream
// would) and ends with a sync flush, the last one with the end of the
// stream, so the strips simply follow each other. The zlib header comes
// first, the Adler-32 of all the filtered data (combined from the strips')
// last. Every strip becomes one IDAT chunk, written in order.

// zlib level of the final picture and of the tiles (libpng's default).
static constexpr int kPngCompressionLevel = 6;
// Filtered bytes a strip aims at (whole rows, at least one): larger strips
// for a picture in memory, smaller ones where rows are gathered first.
static constexpr size_t kStripBytes = size_t(1) << 20;
static constexpr size_t kGatheredStripBytes = size_t(256) << 10;
// The deflate window, and the dictionary handed to each strip.
static constexpr size_t kWindowBytes = 32768;

static inline void putBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The image data of the single output file.
class PictureStream {
public:
    using RowSource = std::function<const uint8_t*(int64_t row)>;

    PictureStream(FILE* file, int32_t width, int32_t height, size_t stripBytes)
        : file_(file), height_(height), rowBytes_(static_cast<size_t>(width) * 4) {
        const size_t filtered = rowBytes_ + 1;
        stripRows_ = static_cast<int32_t>(std::max<size_t>(1, stripBytes / filtered));
        historyRows_ = static_cast<int32_t>((kWindowBytes + filtered - 1) / filtered);
    }

    // Rows a strip reads before its first one: the rows of its dictionary
    // and the row above those.
    int32_t historyRows() const { return historyRows_ + 1; }
    int32_t stripRows() const { return stripRows_; }

    // Compresses and writes rows first .. first + count - 1, which follow the
    // rows written so far. row(i) gives picture row i, for those rows and
    // for the historyRows() rows before first. With progress set, prints the
    // progress line of every 25th row.
    bool writeRows(int32_t first, int32_t count, const RowSource& row, bool progress) {
        if (!ok_ || first != written_ || count < 0 || int64_t(first) + count > height_) return ok_ = false;
        const size_t strips = (static_cast<size_t>(count) + stripRows_ - 1) / stripRows_;
        std::vector<Strip> out(strips);
        std::vector<std::unique_ptr<Worker>> workers(workersFor(strips));
        // Workers run at most this many strips ahead of the writing.
        const size_t window = 2 * static_cast<size_t>(workers.size());
        parallelForOrdered(
            strips,
            [&](size_t s, unsigned w) {
                if (failed_.load(std::memory_order_relaxed)) return;
                if (!workers[w]) workers[w].reset(new Worker(rowBytes_, stripRows_ + historyRows_));
                const int32_t r0 = first + static_cast<int32_t>(s) * stripRows_;
                const int32_t r1 = std::min(first + count, r0 + stripRows_);
                compressStrip(*workers[w], r0, r1, row, out[s]);
            },
            [&](size_t s) {
                const int32_t r0 = first + static_cast<int32_t>(s) * stripRows_;
                const int32_t r1 = std::min(first + count, r0 + stripRows_);
                if (progress) {
                    for (int32_t i = r0; i < r1; ++i)
                        if (i % 25 == 0) printProgress(static_cast<unsigned>(i), static_cast<unsigned>(height_));
                }
                if (ok_ && !writeStrip(out[s], r0, r1)) {
                    ok_ = false;
                    failed_.store(true, std::memory_order_relaxed);
                }
                Strip().swap(out[s]);
            },
            window);
        if (ok_) written_ = first + count;
        return ok_;
    }

    // Ends the file with IEND once every row is written.
    bool finish() {
        if (!ok_ || written_ != height_) return false;
        static const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        return ok_ = fwrite(iend, 1, sizeof(iend), file_) == sizeof(iend);
    }

private:
    struct Strip {
        std::vector<uint8_t> data;  // deflate output
        uLong adler = 1;            // of the strip's filtered bytes
        uLong length = 0;           // filtered bytes
        uLong crc = 0;              // of "IDAT", the zlib header (first strip) and data
        bool ok = false;
        void swap(Strip& other) {
            data.swap(other.data);
            std::swap(adler, other.adler);
            std::swap(length, other.length);
            std::swap(crc, other.crc);
            std::swap(ok, other.ok);
        }
    };

    // What one thread keeps between strips.
    struct Worker {
        z_stream zs;
        bool ready;
        std::vector<uint8_t> filtered;  // dictionary rows, then the strip's rows
        std::vector<uint8_t> deflated;  // deflate output, copied out at its size
        Worker(size_t rowBytes, int32_t rows)
            : filtered((rowBytes + 1) * static_cast<size_t>(rows)) {
            memset(&zs, 0, sizeof(zs));
            ready = deflateInit2(&zs, kPngCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        }
        ~Worker() {
            if (ready) deflateEnd(&zs);
        }
        Worker(const Worker&) = delete;
        Worker& operator=(const Worker&) = delete;
    };

    // The zlib header for a 32 KiB window at this level, as zlib writes it.
    static void zlibHeader(uint8_t* out) {
        const unsigned levelFlags = kPngCompressionLevel < 2 ? 0 : kPngCompressionLevel < 6 ? 1 : kPngCompressionLevel == 6 ? 2 : 3;
        unsigned header = ((Z_DEFLATED + ((15 - 8) << 4)) << 8) | (levelFlags << 6);
        header += 31 - header % 31;
        out[0] = static_cast<uint8_t>(header >> 8);
        out[1] = static_cast<uint8_t>(header);
    }

    void compressStrip(Worker& w, int32_t r0, int32_t r1, const RowSource& row, Strip& out) const {
        const size_t filtered = rowBytes_ + 1;
        const int32_t h0 = std::max(0, r0 - historyRows_);
        uint8_t* buffer = w.filtered.data();
        // Rows are stored unfiltered (filter type 0): on maps, with their
        // large flat and transparent areas, that gives smaller files than
        // the adaptive filters and is faster to write and to view.
        for (int32_t i = h0; i < r1; ++i) {
            uint8_t* out = buffer + static_cast<size_t>(i - h0) * filtered;
            out[0] = 0;
            memcpy(out + 1, row(i), rowBytes_);
        }
        const size_t historyBytes = static_cast<size_t>(r0 - h0) * filtered;
        const uint8_t* strip = buffer + historyBytes;
        const size_t length = static_cast<size_t>(r1 - r0) * filtered;
        const bool last = r1 == height_;

        if (!w.ready || deflateReset(&w.zs) != Z_OK) return;
        if (historyBytes > 0) {
            const size_t dict = std::min(historyBytes, kWindowBytes);
            if (deflateSetDictionary(&w.zs, strip - dict, static_cast<uInt>(dict)) != Z_OK) return;
        }
        std::vector<uint8_t>& deflated = w.deflated;
        deflated.resize(std::max<size_t>(deflated.size(), deflateBound(&w.zs, static_cast<uLong>(length)) + 64));
        w.zs.next_in = const_cast<uint8_t*>(strip);
        w.zs.avail_in = static_cast<uInt>(length);
        size_t produced = 0;
        for (;;) {
            if (produced == deflated.size()) deflated.resize(deflated.size() * 2);
            w.zs.next_out = deflated.data() + produced;
            w.zs.avail_out = static_cast<uInt>(deflated.size() - produced);
            const int ret = deflate(&w.zs, last ? Z_FINISH : Z_SYNC_FLUSH);
            produced = deflated.size() - w.zs.avail_out;
            if (ret == Z_STREAM_ERROR) return;
            if (last ? ret == Z_STREAM_END : (w.zs.avail_in == 0 && w.zs.avail_out != 0)) break;
        }
        out.data.assign(deflated.begin(), deflated.begin() + static_cast<long>(produced));
        out.adler = adler32(adler32(0, nullptr, 0), strip, static_cast<uInt>(length));
        out.length = static_cast<uLong>(length);
        out.crc = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
        if (r0 == 0) {
            uint8_t header[2];
            zlibHeader(header);
            out.crc = crc32(out.crc, header, 2);
        }
        out.crc = crc32(out.crc, out.data.data(), static_cast<uInt>(out.data.size()));
        out.ok = true;
    }

    // Writes one strip as an IDAT chunk.
    bool writeStrip(const Strip& s, int32_t r0, int32_t r1) {
        if (!s.ok) return false;
        const bool firstStrip = r0 == 0, lastStrip = r1 == height_;
        adler_ = firstStrip ? s.adler : adler32_combine(adler_, s.adler, static_cast<z_off_t>(s.length));
        const size_t payload = (firstStrip ? 2 : 0) + s.data.size() + (lastStrip ? 4 : 0);
        if (payload > 0x7fffffffu) return false;
        uint8_t head[8 + 2];
        putBigEndian32(head, static_cast<uint32_t>(payload));
        memcpy(head + 4, "IDAT", 4);
        size_t headBytes = 8;
        if (firstStrip) {
            zlibHeader(head + 8);
            headBytes = 10;
        }
        uLong crc = s.crc;
        uint8_t tail[8];
        size_t tailBytes = 0;
        if (lastStrip) {
            putBigEndian32(tail, static_cast<uint32_t>(adler_));
            crc = crc32(crc, tail, 4);
            tailBytes = 4;
        }
        putBigEndian32(tail + tailBytes, static_cast<uint32_t>(crc));
        tailBytes += 4;
        return fwrite(head, 1, headBytes, file_) == headBytes &&
               fwrite(s.data.data(), 1, s.data.size(), file_) == s.data.size() &&
               fwrite(tail, 1, tailBytes, file_) == tailBytes;
    }

    FILE* file_;
    int32_t height_;
    size_t rowBytes_;
    int32_t stripRows_ = 1;
    int32_t historyRows_ = 1;
    int32_t written_ = 0;  // rows written so far
    bool ok_ = true;
    std::atomic<bool> failed_{false};
    uLong adler_ = 1;  // of all filtered data written so far
};

// Ends the single output stream and checks that all of it reached the file.
static bool finishMainStream(PictureStream& stream) {
    bool ok = stream.finish();
    destroyMainStream();
    if (ok && !flushedWithoutError(gPngMainFile)) ok = false;
    if (!ok) reportMainWriteError();
    return ok;
}

// Cuts picture rows into square tiles of six sizes, one open tile per tile
// column and size at a time. Rows come in bands that lie within one block of
// 128 rows (the smallest tile side), so tiles begin and end only between
// bands; within a band every open tile is encoded by one worker, the tiles
// side by side. When something fails, the failure that comes first in the
// order of a row-by-row writer (row, then level, then column) is reported.
class TileWriter {
public:
    using RowSource = std::function<const uint8_t*(int64_t row)>;

    ~TileWriter() { closeAll(); }

    bool setup() {
        rowWidth_ = tileRowWidth(gPngWidth);
        zeros_ = static_cast<uint8_t*>(calloc(4096 * 4, 1));
        nameSize_ = strlen(g_Settings.tilePath) + 40;
        bool ok = zeros_ != nullptr;
        for (int z = 0; ok && z < 6; ++z) {
            slotCount_[z] = rowWidth_ / side(z);
            slots_[z] = new (std::nothrow) Slot[slotCount_[z]]();
            if (slots_[z] == nullptr) ok = false;
            // Only tile columns that start on the picture ever hold a tile.
            for (int64_t k = 0; ok && k < slotCount_[z] && k * side(z) < gPngWidth; ++k) used_.push_back({z, k});
        }
        if (!ok) printf("Error: not enough memory to write %dx%d tiles.\n", gPngWidth, gPngHeight);
        return ok;
    }

    // Writes picture rows first .. first + count - 1 (gPngWidth pixels each,
    // from row(i)); they follow the rows written so far and lie in one block
    // of 128 rows.
    bool writeRows(int32_t first, int32_t count, const RowSource& row) {
        if (count <= 0) return true;
        earliest_.store(UINT64_MAX);
        std::vector<Failure> failures(used_.size());
        std::vector<std::vector<uint8_t>> padded(workersFor(used_.size()));
        parallelForOrdered(
            used_.size(),
            [&](size_t t, unsigned w) {
                const int z = used_[t].z;
                const int64_t k = used_[t].k;
                Slot& slot = slots_[z][k];
                Failure& f = failures[t];
                if (first % side(z) == 0) {
                    if (slot.file != nullptr && !closeTile(slot, z, f.message)) return fail(f, first, 0, z, k);
                    if (!openTile(slot, static_cast<int>(k), first / side(z), z, f.message))
                        return fail(f, first, 0, z, k);
                }
                if (slot.file == nullptr) return;
                // The part of the row this tile covers; a tile that reaches past
                // the picture's right edge gets zeros there.
                const int64_t x0 = k * side(z);
                const int64_t width = std::min<int64_t>(side(z), gPngWidth - x0);
                if (width < side(z)) {
                    // The worker's row buffer, cleared beyond this tile's part of the picture.
                    padded[w].resize(static_cast<size_t>(side(z)) * 4);
                    memset(padded[w].data() + width * 4, 0, static_cast<size_t>(side(z) - width) * 4);
                }
                for (int32_t i = first; i < first + count; ++i) {
                    if (key(i, 1, z, k) > earliest_.load(std::memory_order_relaxed)) return;
                    const uint8_t* src = row(i) + x0 * 4;
                    if (width < side(z)) {
                        memcpy(padded[w].data(), src, static_cast<size_t>(width) * 4);
                        src = padded[w].data();
                    }
                    if (!pngWriteRow(slot.png, src)) {
                        f.message = "Error writing to '" + std::string(slot.name) + "'.\n";
                        return fail(f, i, 1, z, k);
                    }
                    ++slot.rows;
                }
            },
            nullptr);
        const Failure* earliest = nullptr;
        for (const Failure& f : failures)
            if (f.failed && (earliest == nullptr || f.key < earliest->key)) earliest = &f;
        if (earliest == nullptr) return true;
        fputs(earliest->message.c_str(), stdout);
        return false;
    }

    // Pads the last row of tiles with transparent rows and completes every
    // tile; every tile that fails is reported, by level and column.
    bool finish() {
        std::vector<Failure> failures(used_.size());
        parallelFor(used_.size(), [&](size_t t) {
            Slot& slot = slots_[used_[t].z][used_[t].k];
            if (slot.file != nullptr && !closeTile(slot, used_[t].z, failures[t].message)) failures[t].failed = true;
        });
        bool ok = true;
        for (const Failure& f : failures) {
            if (!f.failed) continue;
            fputs(f.message.c_str(), stdout);
            ok = false;
        }
        return ok;
    }

private:
    struct Slot {
        FILE* file;
        png_structp png;
        png_infop info;
        int rows;
        char* name;
    };
    struct SlotId {
        int z;
        int64_t k;
    };
    struct Failure {
        bool failed = false;
        uint64_t key = 0;
        std::string message;
    };

    static int side(int z) { return 4096 >> z; }

    // Place of an event in the order of a row-by-row writer: at a row, first
    // the tiles closed and opened there (phase 0), then the row written to
    // every open tile (phase 1); level by level, column by column.
    static uint64_t key(int64_t row, int phase, int z, int64_t k) {
        return (static_cast<uint64_t>(row) << 32) | (static_cast<uint64_t>(phase) << 30) |
               (static_cast<uint64_t>(z) << 26) | static_cast<uint64_t>(k);
    }

    void fail(Failure& f, int64_t row, int phase, int z, int64_t k) {
        f.failed = true;
        f.key = key(row, phase, z, k);
        uint64_t seen = earliest_.load();
        while (f.key < seen && !earliest_.compare_exchange_weak(seen, f.key)) {
        }
    }

    bool openTile(Slot& slot, int column, int tileRow, int z, std::string& message) {
        std::vector<char> name(nameSize_);
        snprintf(name.data(), nameSize_, "%s/x%dy%dz%d.png", g_Settings.tilePath, column, tileRow, z);
        slot.file = fopen(name.data(), "wb");
        if (slot.file == nullptr) {
            message = "Error opening file!\n";
            return false;
        }
        slot.name = strdup(name.data());
        slot.rows = 0;
        slot.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (slot.png == nullptr) {
            message = "Error creating png write struct!\n";
            return false;
        }
        slot.info = png_create_info_struct(slot.png);
        if (slot.info == nullptr) {
            message = "Error creating png info struct!\n";
            return false;
        }
        if (!pngWriteHeader(slot.png, slot.info, slot.file, side(z), side(z), false, kPngCompressionLevel)) {
            message = "Error writing to '" + std::string(slot.name) + "'.\n";
            return false;
        }
        return true;
    }

    // Completes a tile (padding it to its full height) and closes its file.
    bool closeTile(Slot& slot, int z, std::string& message) {
        bool ok = true;
        while (ok && slot.rows < side(z)) {
            ok = pngWriteRow(slot.png, zeros_);
            ++slot.rows;
        }
        if (ok) ok = pngWriteEnd(slot.png);
        png_destroy_write_struct(&slot.png, &slot.info);
        if (ferror(slot.file)) ok = false;
        if (fclose(slot.file) != 0) ok = false;
        slot.file = nullptr;
        if (!ok) message = "Error writing to '" + std::string(slot.name) + "'.\n";
        free(slot.name);
        slot.name = nullptr;
        return ok;
    }

    // Releases every tile still open (after a failure), leaving it unfinished.
    void closeAll() {
        for (int z = 0; z < 6; ++z) {
            for (int64_t k = 0; slots_[z] != nullptr && k < slotCount_[z]; ++k) {
                Slot& slot = slots_[z][k];
                if (slot.png != nullptr || slot.info != nullptr) png_destroy_write_struct(&slot.png, &slot.info);
                if (slot.file != nullptr) fclose(slot.file);
                free(slot.name);
                slot = Slot();
            }
            delete[] slots_[z];
            slots_[z] = nullptr;
        }
        free(zeros_);
        zeros_ = nullptr;
    }

    int64_t rowWidth_ = 0;
    uint8_t* zeros_ = nullptr;
    size_t nameSize_ = 0;
    Slot* slots_[6] = {};
    int64_t slotCount_[6] = {};
    std::vector<SlotId> used_;  // slots that can hold a tile, level by level
    std::atomic<uint64_t> earliest_{UINT64_MAX};  // earliest failure of the band so far
};

// Rows per band when rows are gathered for the tile writer: a power of two
// up to 128, at most 4 MiB of rows (unless one row is larger).
static int32_t tileBandRows(size_t rowBytes) {
    int32_t rows = 128;
    while (rows > 1 && static_cast<size_t>(rows) * rowBytes > (size_t(4) << 20)) rows /= 2;
    return rows;
}

// The canvas holds the whole picture (not a disk-cache piece).
static bool wholePictureInMemory() {
    return gImageBuffer != nullptr && gPngLocalSize >= gPngSize && gPngLocalWidth == gPngWidth &&
           gPngLocalHeight == gPngHeight && gPngLocalLineWidthChans == gPngLineWidthChans;
}

bool saveImage() {
    auto canvasRow = [](int64_t i) -> const uint8_t* { return gImageBuffer + i * gPngLineWidthChans; };
    if (g_Settings.tilePath != nullptr) {
        if (!wholePictureInMemory()) {
            puts("saveImage() called in bad state.");
            return false;
        }
        puts("Writing to files...");
        TileWriter tiles;
        if (!tiles.setup()) return false;
        for (int32_t first = 0; first < gPngHeight; first += 128) {
            const int32_t count = std::min<int32_t>(128, gPngHeight - first);
            for (int32_t i = first; i < first + count; ++i)
                if (i % 25 == 0) printProgress(i, gPngHeight);
            if (!tiles.writeRows(first, count, canvasRow)) return false;
        }
        if (!tiles.finish()) return false;
        printProgress(10, 10);
        return true;
    }

    if (pngPtrMain == nullptr || !wholePictureInMemory()) {
        puts("saveImage() called in bad state.");
        return false;
    }
    puts("Writing to file...");
    PictureStream stream(gPngMainFile, gPngWidth, gPngHeight, kStripBytes);
    if (!stream.writeRows(0, gPngHeight, canvasRow, true)) {
        destroyMainStream();
        reportMainWriteError();
        return false;
    }
    printProgress(10, 10);
    return finishMainStream(stream);
}

// ---- Disk cache --------------------------------------------------------------

PieceSetup loadImagePart(int x, int y, int width, int height) {
    if (pngPtrCurrent != nullptr || gPngPartialFileHandle != nullptr) {
        puts("Something wrong with disk caching.");
        return PieceSetup::Failed;
    }
    gOffsetX = x <= 0 ? x : 0;
    gOffsetY = y <= 0 ? y : 0;
    int64_t px = x, py = y, w = width, h = height;
    if (px < 0) {
        w += px;
        px = 0;
    }
    if (py < 0) {
        h += py;
        py = 0;
    }
    if (px + w > gPngWidth) w = gPngWidth - px;
    if (py + h > gPngHeight) h = gPngHeight - py;
    gPngLocalWidth = saturate32(w);
    gPngLocalHeight = saturate32(h);
    if (w <= 0 || h <= 0) return PieceSetup::OffPicture;

    char name[200];
    snprintf(name, sizeof(name), "cache/%d.%d.%d.%d.%d.png", static_cast<int>(px), static_cast<int>(py),
             static_cast<int>(w), static_cast<int>(h), static_cast<int>(time(nullptr)));
    ImagePart* part = new ImagePart{static_cast<int32_t>(px), static_cast<int32_t>(py),
                                    static_cast<int32_t>(w), static_cast<int32_t>(h),
                                    name, nullptr, nullptr, nullptr};
    partialImages.push_back(part);

    gPngLocalLineWidthChans = static_cast<int32_t>(w * 4);
    const int64_t size = w * 4 * h;
    printf("Creating temporary image: %dx%d, 32bpp, %.2fMiB\n", part->width, part->height, mib(size));

    if (gImageBuffer != nullptr && size > gPngLocalSize) {
        free(gImageBuffer);
        gImageBuffer = nullptr;
    }
    if (gImageBuffer == nullptr) {
        if (static_cast<uint64_t>(size) <= SIZE_MAX) gImageBuffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
        if (gImageBuffer == nullptr) {
            printf("Error: not enough memory for a %dx%d picture.\n", part->width, part->height);
            partialImages.pop_back();
            delete part;
            return PieceSetup::Failed;
        }
        gPngLocalSize = size;
    }
    memset(gImageBuffer, 0, static_cast<size_t>(size));

    _mkdir("cache");  // an existing directory is fine; other failures show up below
    gPngPartialFileHandle = fopen(name, "wb");
    if (gPngPartialFileHandle == nullptr) {
        printf("Could not create temporary image at %s; check permissions in current dir.\n", name);
        return PieceSetup::Failed;
    }
    return PieceSetup::Ready;
}

bool saveImagePart() {
    if (gPngPartialFileHandle == nullptr || pngPtrCurrent != nullptr || gImageBuffer == nullptr ||
        partialImages.empty()) {
        puts("saveImagePart() called in bad state.");
        return false;
    }
    const ImagePart* part = partialImages.back();
    pngPtrCurrent = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (pngPtrCurrent == nullptr) return false;
    png_infop info = png_create_info_struct(pngPtrCurrent);
    if (info == nullptr) {
        png_destroy_write_struct(&pngPtrCurrent, nullptr);
        pngPtrCurrent = nullptr;
        return false;
    }
    bool ok = pngWriteHeader(pngPtrCurrent, info, gPngPartialFileHandle, gPngLocalWidth, gPngLocalHeight,
                             false, 1);
    for (int32_t i = 0; ok && i < gPngLocalHeight; ++i)
        ok = pngWriteRow(pngPtrCurrent, gImageBuffer + static_cast<int64_t>(i) * gPngLocalLineWidthChans);
    if (ok) ok = pngWriteEnd(pngPtrCurrent);
    png_destroy_write_struct(&pngPtrCurrent, &info);
    pngPtrCurrent = nullptr;
    if (ferror(gPngPartialFileHandle)) ok = false;
    if (fclose(gPngPartialFileHandle) != 0) ok = false;
    gPngPartialFileHandle = nullptr;
    if (!ok) printf("Error writing to '%s'.\n", part->path.c_str());
    return ok;
}

bool discardImagePart() {
    if (gPngPartialFileHandle == nullptr || pngPtrCurrent != nullptr) {
        puts("discardImagePart() called in bad state.");
        return false;
    }
    fclose(gPngPartialFileHandle);
    gPngPartialFileHandle = nullptr;
    if (!partialImages.empty()) {
        ImagePart* part = partialImages.back();
        remove(part->path.c_str());
        delete part;
        partialImages.pop_back();
    }
    return true;
}

static void closePieceDecoder(ImagePart* part) {
    if (part->pngPtr != nullptr) png_destroy_read_struct(&part->pngPtr, &part->pngInfoPtr, nullptr);
    part->pngPtr = nullptr;
    part->pngInfoPtr = nullptr;
    if (part->file != nullptr) fclose(part->file);
    part->file = nullptr;
}

static bool openPieceDecoder(ImagePart* part) {
    const char* path = part->path.c_str();
    part->file = fopen(path, "rb");
    if (part->file == nullptr) {
        printf("Error opening temporary image %s\n", path);
        return false;
    }
    part->pngPtr = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (part->pngPtr == nullptr) {
        printf("Error creating read struct for temporary image %s\n", path);
        return false;
    }
    part->pngInfoPtr = png_create_info_struct(part->pngPtr);
    if (part->pngInfoPtr == nullptr) {
        printf("Error reading data from temporary image %s\n", path);
        return false;
    }
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    if (!pngReadHeader(part->pngPtr, part->pngInfoPtr, part->file, &width, &height, &bitDepth, &colorType,
                       &interlace)) {
        printf("Error reading data from temporary image %s\n", path);
        return false;
    }
    if (width != static_cast<png_uint_32>(part->width) || height != static_cast<png_uint_32>(part->height)) {
        printf("Temp image %s has wrong dimensions; expected %dx%d, got %dx%d\n", path, part->width,
               part->height, static_cast<int>(width), static_cast<int>(height));
        return false;
    }
    // Rows are read straight into a buffer of 4 bytes per pixel.
    if (bitDepth != 8 || colorType != PNG_COLOR_TYPE_RGB_ALPHA || interlace != PNG_INTERLACE_NONE) {
        printf("Error reading data from temporary image %s\n", path);
        return false;
    }
    return true;
}

// Releases what a composition holds; the pieces not yet consumed stay on disk.
static bool abortComposition(uint8_t* compRow, uint8_t* pieceRow) {
    for (ImagePart* part : partialImages) closePieceDecoder(part);
    destroyMainStream();
    free(compRow);
    free(pieceRow);
    return false;
}

bool composeFinalImage() {
    const bool tiled = g_Settings.tilePath != nullptr;
    TileWriter tiles;
    std::unique_ptr<PictureStream> stream;
    if (tiled) {
        puts("Composing final png files...");
        if (!tiles.setup()) return false;
    } else {
        puts("Composing final png file...");
        if (pngPtrMain == nullptr) {
            puts("composeFinalImage() called in bad state.");
            return false;
        }
        stream.reset(new PictureStream(gPngMainFile, gPngWidth, gPngHeight, kGatheredStripBytes));
    }
    // Composed rows gather in a batch: a band for the tile writer, or some
    // strips for the file's stream, after the rows the stream reads before
    // its next strip (history).
    const size_t rowBytes = static_cast<size_t>(gPngLineWidthChans);
    int32_t batchRows, history = 0;
    if (tiled) {
        batchRows = tileBandRows(rowBytes);
    } else {
        // Two strips per worker, but not more than 4 MiB of rows.
        history = stream->historyRows();
        const int64_t stripBytes = int64_t(stream->stripRows()) * int64_t(rowBytes);
        const int64_t strips = std::max<int64_t>(1, std::min<int64_t>(2 * int64_t(workerCount()), (int64_t(4) << 20) / stripBytes));
        batchRows = static_cast<int32_t>(std::min<int64_t>(strips * stream->stripRows(), std::max(gPngHeight, 1)));
    }
    const size_t batchBytes = static_cast<size_t>(history + batchRows) * rowBytes;
    uint8_t* batch = static_cast<uint8_t*>(malloc(batchBytes > 0 ? batchBytes : 1));
    uint8_t* pieceRow = static_cast<uint8_t*>(malloc(rowBytes > 0 ? rowBytes : 1));
    if (batch == nullptr || pieceRow == nullptr) {
        printf("Error: not enough memory for a %dx%d picture.\n", gPngWidth, gPngHeight);
        return abortComposition(batch, pieceRow);
    }

    int32_t first = 0;  // picture row at the start of the batch
    int32_t kept = 0;   // rows before it still held, for the stream
    auto batchRow = [&](int64_t i) -> uint8_t* { return batch + static_cast<size_t>(kept + i - first) * rowBytes; };
    for (int32_t i = 0; i < gPngHeight; ++i) {
        if (i % 100 == 0) printProgress(i, gPngHeight);
        uint8_t* compRow = batchRow(i);
        memset(compRow, 0, rowBytes);
        for (ImagePart* part : partialImages) {
            if (i == part->y && part->pngPtr == nullptr && part->height > 0 && !openPieceDecoder(part))
                return abortComposition(batch, pieceRow);
            if (part->pngPtr == nullptr) continue;
            if (!pngReadRow(part->pngPtr, pieceRow)) {
                printf("Error reading data from temporary image %s\n", part->path.c_str());
                return abortComposition(batch, pieceRow);
            }
            uint8_t* dest = compRow + static_cast<size_t>(part->x) * 4;
            for (int32_t p = 0; p < part->width; ++p) blendOnto(dest + p * 4, pieceRow + p * 4);
            if (--part->height == 0) {
                closePieceDecoder(part);
                remove(part->path.c_str());
            }
        }
        const int32_t count = i + 1 - first;
        if (count < batchRows && i + 1 < gPngHeight) continue;
        if (tiled) {
            if (!tiles.writeRows(first, count, batchRow)) return abortComposition(batch, pieceRow);
        } else {
            if (!stream->writeRows(first, count, batchRow, false)) {
                reportMainWriteError();
                return abortComposition(batch, pieceRow);
            }
            // Keep the last rows for the strips of the next batch.
            const int32_t keep = std::min(history, kept + count);
            memmove(batch, batch + static_cast<size_t>(kept + count - keep) * rowBytes, static_cast<size_t>(keep) * rowBytes);
            kept = keep;
        }
        first = i + 1;
    }

    const bool ok = tiled ? tiles.finish() : finishMainStream(*stream);
    if (!ok) return abortComposition(batch, pieceRow);
    printProgress(10, 10);
    free(batch);
    free(pieceRow);
    return true;
}

// ---- Inspection for tests ----------------------------------------------------

CanvasState canvasState() {
    return CanvasState{gPngWidth,  gPngHeight, gPngLocalWidth, gPngLocalHeight,
                       gOffsetX,   gOffsetY,   gPngLocalSize,  gImageBuffer != nullptr};
}

uint8_t* canvasPixel(int x, int y) {
    if (gImageBuffer == nullptr || x < 0 || y < 0 || x >= gPngLocalWidth || y >= gPngLocalHeight) return nullptr;
    return gImageBuffer + static_cast<int64_t>(y) * gPngLocalLineWidthChans + static_cast<int64_t>(x) * 4;
}

std::vector<PieceRecord> pieceRecords() {
    std::vector<PieceRecord> out;
    for (const ImagePart* part : partialImages) out.push_back({part->x, part->y, part->width, part->height, part->path});
    return out;
}

void releaseCanvasState() {
    destroyMainStream();
    if (pngPtrCurrent != nullptr) png_destroy_write_struct(&pngPtrCurrent, nullptr);
    pngPtrCurrent = nullptr;
    gPngMainFile = nullptr;
    if (gPngPartialFileHandle != nullptr) fclose(gPngPartialFileHandle);
    gPngPartialFileHandle = nullptr;
    for (ImagePart* part : partialImages) {
        closePieceDecoder(part);
        delete part;
    }
    partialImages.clear();
    free(gImageBuffer);
    gImageBuffer = nullptr;
    gPngWidth = gPngHeight = gPngLineWidthChans = 0;
    gPngLocalWidth = gPngLocalHeight = gPngLocalLineWidthChans = 0;
    gPngSize = gPngLocalSize = 0;
    gOffsetX = gOffsetY = 0;
    gOutputName.clear();
}
