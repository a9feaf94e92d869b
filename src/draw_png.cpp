/*
 * Draws small isometric block sprites into an RGBA canvas and writes the picture as one PNG or as
 * a set of square tiles. In memory, createImage or createImageBuffer sets up the canvas, setPixel
 * and blendPixel fill it, and saveImage encodes it row by row. With the disk cache, each piece
 * goes through loadImagePart, drawing and saveImagePart (or discardImagePart), and
 * composeFinalImage then merges the saved pieces. All steps share the file-level state below, so
 * one picture is handled at a time and the order of calls matters.
 */
#include "draw_png.h"

#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "colors.h"
#include "globals.h"
#include "helper.h"

// ---- Canvas state ----------------------------------------------------------
//
// The canvas holds RGBA rows of either the whole picture or, with the disk
// cache, of the piece being drawn. Picture coordinates are shifted by
// gOffsetX/gOffsetY before they are addressed (non-zero only for a piece
// clipped at the picture's left or top edge).

static uint8_t* gImageBuffer = nullptr;
// These four describe the whole picture and stay fixed while pieces come and go; the gPngLocal
// values describe what the canvas holds now. Both sets are equal for an in-memory picture.
static int32_t gPngWidth = 0;
static int32_t gPngHeight = 0;
// Bytes per picture row, width * 4; the step from one canvas row to the next is the local
// counterpart.
static int32_t gPngLineWidthChans = 0;
static int64_t gPngSize = 0;
static int32_t gPngLocalWidth = 0;
static int32_t gPngLocalHeight = 0;
static int32_t gPngLocalLineWidthChans = 0;
static int64_t gPngLocalSize = 0;  // capacity of gImageBuffer; only grows
// Zero or negative. A piece requested at x = -6 sets gOffsetX to -6, so a sprite drawn at x = 6
// lands in canvas column 0.
static int32_t gOffsetX = 0;
static int32_t gOffsetY = 0;

// ---- PNG state -------------------------------------------------------------

static png_structp pngPtrMain = nullptr;
static png_infop pngInfoPtrMain = nullptr;
// The encoder that owns the canvas contents: pngPtrMain for an in-memory
// picture, a piece's encoder while it is saved, else null.
static png_structp pngPtrCurrent = nullptr;
static FILE* gPngMainFile = nullptr;  // the single output file (owned by the caller)
// Serves error messages; the file itself comes in through createImage.
static std::string gOutputName;

// ---- Disk cache state ------------------------------------------------------

struct ImagePart {
    // Position and size are in whole-picture pixels after clipping, so x and y are never negative.
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;  // during composition: rows not read yet
    std::string path;
    // The file and the two decoder pointers are set while composeFinalImage reads this piece and
    // are null before and after that.
    FILE* file;
    png_structp pngPtr;
    png_infop pngInfoPtr;
};

// Owns its records. The order is that of the loadImagePart calls, and composition blends later
// pieces over earlier ones.
static std::vector<ImagePart*> partialImages;
// Open from loadImagePart until saveImagePart or discardImagePart; a non-null handle marks a piece
// in progress and blocks loading another.
static FILE* gPngPartialFileHandle = nullptr;

// Writable arrays, because the key and text fields of png_text are non-const pointers.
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
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also takes this branch; converting NaN to an integer would be undefined.
    if (!(v > -limit)) return static_cast<int64_t>(-limit);
    if (v > limit) return static_cast<int64_t>(limit);
    return static_cast<int64_t>(v);
}

static float mib(int64_t bytes) { return static_cast<float>(bytes) * (1.0f / 1048576.0f); }

// Width in pixels of the tile writer's row: a multiple of 4096 that holds
// the picture row.
static int64_t tileRowWidth(int64_t width) {
    // Width 4096 gives (4091 / 4096 + 1) * 4096 = 4096, and width 4101 gives 8192. Widths just
    // above a multiple come out short here: 4097 yields 4096, which the next line raises to 8192.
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
    // A negative level keeps libpng's default compression.
    if (compressionLevel >= 0) png_set_compression_level(png, compressionLevel);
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
    // Writes everything that precedes the pixel data, so the size, colour type and text must be
    // set before this; rows may follow afterwards.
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
    // The stream's error flag is sticky, so ferror also reports a write that failed long before
    // this flush, even if the flush itself succeeds.
    bool ok = fflush(file) == 0;
    if (ferror(file)) ok = false;
    return ok;
}

static void destroyMainStream() {
    // Must come before the destruction: in-memory pictures share one encoder between both
    // pointers, and the alias would otherwise dangle. The output file is left open because the
    // caller owns it.
    if (pngPtrCurrent == pngPtrMain) pngPtrCurrent = nullptr;
    if (pngPtrMain != nullptr) png_destroy_write_struct(&pngPtrMain, &pngInfoPtrMain);
    pngPtrMain = nullptr;
    pngInfoPtrMain = nullptr;
}

// ---- Canvas geometry -------------------------------------------------------

uint64_t calcImageSize(int chunksX, int chunksZ, unsigned levels, int& width, int& height,
                       bool piece) {
    // 128-bit arithmetic keeps extreme chunk ranges from overflowing. Example with 10 by 10
    // chunks, 128 levels, g_OffsetY 3 and no piece: s = 20, width 32 * 20 + 10 = 650, height 384 +
    // 320 + 10 = 714, result 650 * 4 * 714 = 1856400 bytes.
    const __int128 s = static_cast<__int128>(chunksX) + chunksZ;
    const __int128 margin = piece ? 3 : 10;
    const __int128 w = 32 * s + margin;
    const __int128 h = static_cast<__int128>(levels) * g_OffsetY + 16 * s + margin;
    width = saturate32(w > INT64_MAX ? INT64_MAX : static_cast<int64_t>(w));
    height = saturate32(h > INT64_MAX ? INT64_MAX : (h < INT64_MIN ? INT64_MIN : static_cast<int64_t>(h)));
    // An empty or inverted area costs 0 bytes, but width and height have already been handed back
    // and may be zero or negative.
    if (w <= 0 || h <= 0) return 0;
    const unsigned __int128 bytes = static_cast<unsigned __int128>(w) * 4 * static_cast<unsigned __int128>(h);
    // A byte count beyond 64 bits is reported as the largest value, so a caller comparing it with
    // a memory limit still sees it as too big.
    if (bytes > UINT64_MAX) return UINT64_MAX;
    return static_cast<uint64_t>(bytes);
}

bool pictureSizeOk(int64_t width, int64_t height, bool tiles) {
#ifdef PNG_USER_WIDTH_MAX
    // The limits libpng was built with apply when its headers define them; otherwise the PNG
    // format's own 31-bit limit does.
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
    // Each tile file is at most 4096 pixels square, so the libpng limits do not matter here. What
    // has to fit 31 bits is the padded row in bytes, which allows row widths up to 536866816
    // pixels.
    return tileRowWidth(width) * 4 <= 0x7fffffff;
}

bool createImageBuffer(unsigned width, unsigned height, bool diskCache) {
    // The row length in bytes and the height must fit the canvas state.
    if (width > INT32_MAX / 4 || height > INT32_MAX) {
        printf("Error: a %ux%u picture is too large.\n", width, height);
        return false;
    }
    // The canvas starts out covering the whole picture. With the disk cache no buffer exists yet,
    // and loadImagePart replaces the local values for each piece.
    gPngWidth = gPngLocalWidth = static_cast<int32_t>(width);
    gPngHeight = gPngLocalHeight = static_cast<int32_t>(height);
    gPngLineWidthChans = gPngLocalLineWidthChans = static_cast<int32_t>(width * 4);
    gPngSize = gPngLocalSize = static_cast<int64_t>(width) * 4 * height;
    gOffsetX = gOffsetY = 0;
    printf("Image dimensions are %dx%d, 32bpp, %.2fMiB\n", gPngWidth, gPngHeight, mib(gPngSize));

    // The old canvas goes first so that two pictures are not held in memory at once.
    free(gImageBuffer);
    gImageBuffer = nullptr;
    if (diskCache) return true;
    if (static_cast<uint64_t>(gPngSize) <= SIZE_MAX) {
        // Zeroed memory is fully transparent, which blendOnto treats as empty. An empty picture
        // still gets one byte, so a null pointer here means failure.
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
    // Position of the sprite's top left pixel on the canvas, with the offsets already added; may
    // lie outside it.
    int64_t cx, cy;
    bool inside;
};

static inline Sprite spriteAt(unsigned int x, unsigned int y, int rows) {
    Sprite s;
    s.cx = static_cast<int64_t>(static_cast<int32_t>(x)) + gOffsetX;
    s.cy = static_cast<int64_t>(static_cast<int32_t>(y)) + gOffsetY;
    // The test covers the full 4 columns and the given rows. On a canvas 100 pixels wide a sprite
    // at column 96 passes, while one at 97 falls back to the test per pixel in spritePixel.
    s.inside = gImageBuffer != nullptr && s.cx >= 0 && s.cy >= 0 && s.cx + 4 <= gPngLocalWidth &&
               s.cy + rows <= gPngLocalHeight;
    s.base = s.inside ? gImageBuffer + s.cy * gPngLocalLineWidthChans + s.cx * 4 : nullptr;
    return s;
}

static inline uint8_t* spritePixel(const Sprite& s, int dx, int dy) {
    if (s.inside) return s.base + static_cast<int64_t>(dy) * gPngLocalLineWidthChans + dx * 4;
    const int64_t px = s.cx + dx;
    const int64_t py = s.cy + dy;
    // Null tells the writing helpers to skip this pixel, so clipped sprites need no special
    // handling in the drawing code.
    if (gImageBuffer == nullptr || px < 0 || py < 0 || px >= gPngLocalWidth || py >= gPngLocalHeight)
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
    // Plain integer blending, rounded down: a channel of 100 under a source of 200 with alpha 128
    // becomes (100 * 127 + 200 * 128) / 255 = 150. The old pixel's alpha does not weigh in on the
    // colour.
    const unsigned a = c[3];
    p[0] = static_cast<uint8_t>((p[0] * (255u - a) + c[0] * a) / 255u);
    p[1] = static_cast<uint8_t>((p[1] * (255u - a) + c[1] * a) / 255u);
    p[2] = static_cast<uint8_t>((p[2] * (255u - a) + c[2] * a) / 255u);
    // Coverage adds up towards 255: alpha 100 under a source alpha of 128 becomes 100 + 155 * 128
    // / 255 = 177.
    p[3] = static_cast<uint8_t>(p[3] + (255u - p[3]) * a / 255u);
}

static inline void overwrite(uint8_t* p, const uint8_t* c) {
    if (p != nullptr) memcpy(p, c, 4);
}

static inline void writePixel(uint8_t* p, const uint8_t* c, bool pixelRule) {
    if (pixelRule) blendOnto(p, c);
    else overwrite(p, c);
}

// Shifts the three colour channels alike and leaves alpha untouched.
static void modColor(unsigned char* pixel, int offset) {
    pixel[0] = clamp(pixel[0] + offset);
    pixel[1] = clamp(pixel[1] + offset);
    pixel[2] = clamp(pixel[2] + offset);
}

// Noise amount for a colour of brightness b and a noise byte.
static inline int64_t noiseAmount(int b, uint8_t noiseByte) {
    // A result of 0 means no noise; callers must then skip addNoise, which divides by twice the
    // amount.
    if (g_Noise == 0 || noiseByte == 0) return 0;
    const float scale = static_cast<float>(static_cast<int64_t>(g_Noise) * noiseByte);
    // Bright colours get more noise: brightness 255 with g_Noise 2 and a noise byte of 50 gives
    // 265 / 2650 * 100 = 10. Small products truncate to 0.
    const float amount = static_cast<float>(b + 10) / 2650.0f * scale;
    return truncPinned(amount, 1e15);
}

// Draws one random number and offsets the pixel by it. The number is drawn
// even when the pixel is off the canvas, so the random sequence does not
// depend on clipping.
static inline void addNoise(uint8_t* p, int64_t amount, int weight) {
    const int64_t r = rand();
    if (p == nullptr) return;
    // Amount 10 with weight 1 gives offsets from -10 to 9, centred near zero; weight 2 gives -20
    // to -1, so those pixels can only darken.
    int64_t offset = r % (2 * amount) - weight * amount;
    // An offset of 512 already exceeds the whole channel range, so the cap changes no colour; it
    // keeps the value small enough for the int conversion.
    if (offset < -512) offset = -512;
    if (offset > 512) offset = 512;
    modColor(p, static_cast<int>(offset));
}

// Indexed as [dy][dx] within the sprite. The top row uses weight 1 throughout; the face rows mix
// in weight 2, which darkens. blendPixel uses the first two rows.
static const int kNoiseWeights[4][4] = {{1, 1, 1, 1}, {1, 2, 2, 1}, {2, 1, 1, 2}, {1, 2, 2, 1}};

// Shade offset of a colour entry of brightness b lit with value f.
static inline int shadeOffset(uint8_t b, float f) {
    // Bright entries react more strongly to light. With f = 100, brightness 255 gives a factor
    // just under 1 and an offset of 99, while brightness 0 still gets 20.
    const double factor = static_cast<double>(b) / static_cast<double>(323.0f) + static_cast<double>(0.21f);
    return static_cast<int>(truncPinned(factor * static_cast<double>(f), 1e6));
}

static void setSnowBA(unsigned int x, unsigned int y, const uint8_t* top) {
    const Sprite s = spriteAt(x, y, 4);
    // Covers the same four pixels as kThinLayer, but blends regardless of g_BlendAll.
    for (int dx = 0; dx < 4; ++dx) blendOnto(spritePixel(s, dx, 1), top);
}

static void setFire(unsigned int x, unsigned int y, const uint8_t* top, const uint8_t* right,
                    const uint8_t* left) {
    // Nine of the sixteen pixels are touched, in three shades; the gaps leave the background
    // visible.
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
    // Two middle pixels of the third row, so the surface around the mark stays as drawn before.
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

// The grass sprite: grass on top, dirt on the lower two rows of both sides,
// noise on the top row only. pixelRule false overwrites every pixel.
static void drawGrass(unsigned int x, unsigned int y, const uint8_t* top, const uint8_t* right,
                      const uint8_t* left, int shade, bool pixelRule) {
    // Entry 3 supplies the dirt colour, but shade was worked out by setPixel from the grass entry,
    // so both parts of the block brighten together.
    const uint8_t* dirt = colors[3];
    // Shade and side darkening are added first and clamped once.
    const uint8_t dirtLeft[4] = {clamp(dirt[PRED] + shade - 25), clamp(dirt[PGREEN] + shade - 25),
                                 clamp(dirt[PBLUE] + shade - 25), dirt[PALPHA]};
    const uint8_t dirtRight[4] = {clamp(dirt[PRED] + shade - 15), clamp(dirt[PGREEN] + shade - 15),
                                  clamp(dirt[PBLUE] + shade - 15), dirt[PALPHA]};
    // Brightness is taken from the already shaded top colour; the noise byte comes from the
    // unshaded grass entry.
    const int64_t noise = noiseAmount(colorBrightness(top[0], top[1], top[2]), colors[2][NOISE]);
    const Sprite s = spriteAt(x, y, 4);
    for (int dx = 0; dx < 4; ++dx) {
        uint8_t* p = spritePixel(s, dx, 0);
        writePixel(p, top, pixelRule);
        // Noise goes on after the pixel is written, since it changes the stored value; in the
        // other order the write would wipe it out or blend over it.
        if (noise != 0) addNoise(p, noise, 1);
    }
    // The second row keeps the grass side colours, which makes the grass hang over the dirt below.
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
    // The pixel pairs are {dx, dy} offsets from the sprite's top left corner and must stay within
    // 0 to 3, because spriteAt checks a 4 by 4 square and the direct addressing tests nothing
    // further.
    const Sprite s = spriteAt(x, y, 4);
    for (int i = 0; i < count; ++i) writePixel(spritePixel(s, pixels[i][0], pixels[i][1]), color, pixelRule);
}

// These shapes leave row 0 empty, so they look lower than a full block.
static const int kThinLayer[4][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
static const int kPlant[4][2] = {{1, 1}, {3, 1}, {2, 2}, {1, 3}};
static const int kTorch[2][2] = {{2, 1}, {2, 2}};
// Rows 1 and 2 across the full width, in one colour without darker sides.
static const int kHalfStep[8][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}};

// Looks up the block's colour, shades it by brightness, then picks a sprite shape by block id. The
// first group of shapes needs a single colour and returns before the side colours are worked out;
// ids not listed in either switch are drawn as full blocks.
void setPixel(unsigned int x, unsigned int y, unsigned char blockId, float brightness) {
    const uint8_t* entry = colors[blockId];
    const int shade = shadeOffset(entry[BRIGHTNESS], brightness);
    const uint8_t top[4] = {clamp(entry[PRED] + shade), clamp(entry[PGREEN] + shade),
                            clamp(entry[PBLUE] + shade), entry[PALPHA]};
    // Decides between blending and overwriting for the thin layer, plant, torch, half step and
    // grass shapes. The other shapes blend in either case.
    const bool blendAll = g_BlendAll != 0;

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

    // The sides are derived from the clamped top colour, so light beyond the limit is lost: 250
    // with shade 20 is cut to 255 and gives 228 on the left. drawGrass instead clamps its dirt
    // once, after all the additions.
    const uint8_t left[4] = {clamp(top[0] - 27), clamp(top[1] - 27), clamp(top[2] - 27), top[3]};
    const uint8_t right[4] = {clamp(top[0] - 17), clamp(top[1] - 17), clamp(top[2] - 17), top[3]};

    switch (blockId) {
    case 2:
        if (blendAll) drawGrass(x, y, top, right, left, shade, true);
        else setGrass(x, y, top, right, left, shade);
        return;
    case 31: case 51:
        setFire(x, y, top, right, left);
        return;
    // Flat coloured like the first group: the side shades are not used for these ids.
    case 26: case 44: case 92: case 233: case 234: case 235: case 236: case 237:
        drawPixels(x, y, kHalfStep, 8, top, blendAll);
        return;
    default:
        break;
    }

    // Full block: top face, then the left and right faces.
    const int64_t noise = noiseAmount(colorBrightness(top[0], top[1], top[2]), entry[NOISE]);
    const Sprite s = spriteAt(x, y, 4);
    for (int dy = 0; dy < 4; ++dy) {
        for (int dx = 0; dx < 4; ++dx) {
            const uint8_t* color = dy == 0 ? top : (dx < 2 ? left : right);
            uint8_t* p = spritePixel(s, dx, dy);
            // Drawn with the pixel rule, so a translucent block lets what was drawn earlier show
            // through; the order in which blocks are drawn therefore matters.
            blendOnto(p, color);
            if (noise != 0) addNoise(p, noise, kNoiseWeights[dy][dx]);
        }
    }
}

// Lays a tint of the block's unshaded colour over a sprite 4 wide and 2 high: one top row, then
// one row split into left and right shades.
void blendPixel(unsigned int x, unsigned int y, unsigned char blockId, float strength) {
    const uint8_t* entry = colors[blockId];
    // Strength scales the entry's own alpha: 0.5 on an alpha of 200 gives 100. A result of 255
    // replaces the pixels below instead of tinting them.
    const uint8_t alpha = clamp(static_cast<int>(truncPinned(strength * entry[PALPHA], 1e6)));
    const uint8_t row[4] = {entry[PRED], entry[PGREEN], entry[PBLUE], alpha};
    const uint8_t left[4] = {clamp(entry[PRED] - 27), clamp(entry[PGREEN] - 27), clamp(entry[PBLUE] - 27), alpha};
    const uint8_t right[4] = {clamp(entry[PRED] - 17), clamp(entry[PGREEN] - 17), clamp(entry[PBLUE] - 17), alpha};
    const int64_t noise = noiseAmount(colorBrightness(entry[PRED], entry[PGREEN], entry[PBLUE]), entry[NOISE]);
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

// Checks the size, sets up the canvas and writes the PNG header. The file must be open and
// seekable, and it stays the caller's to close, on failure as well.
bool createImage(FILE* file, unsigned width, unsigned height, bool diskCache) {
    if (!pictureSizeOk(width, height, false)) {
        printf("Error: a %ux%u picture is too large for a PNG file.\n", width, height);
        return false;
    }
    if (!createImageBuffer(width, height, diskCache)) return false;
    // Drops an encoder left from an earlier picture; it also clears pngPtrCurrent when that
    // pointed to the same encoder.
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
    // Left null with the disk cache, which is what allows loadImagePart to start a piece; for an
    // in-memory picture the set pointer makes it refuse.
    if (!diskCache) pngPtrCurrent = pngPtrMain;
    return true;
}

// Finishes the single output stream and checks that all of it reached the file.
static bool finishMainStream() {
    // Runs before the flush because ending the stream still writes data. The encoder is gone
    // afterwards whatever the outcome, so the stream cannot be finished twice.
    bool ok = pngWriteEnd(pngPtrMain);
    destroyMainStream();
    if (ok && !flushedWithoutError(gPngMainFile)) ok = false;
    if (!ok) reportMainWriteError();
    return ok;
}

// Cuts picture rows into square tiles of six sizes, one open tile per tile
// column and size at a time.
class TileWriter {
public:
    // Covers early returns in saveImage and composeFinalImage: tiles still open are released
    // unfinished.
    ~TileWriter() { closeAll(); }

    bool setup() {
        rowWidth_ = tileRowWidth(gPngWidth);
        // Zeroed once and then filled up to the picture width, so the padding to the right stays
        // transparent in every row.
        row_ = static_cast<uint8_t*>(calloc(static_cast<size_t>(rowWidth_) * 4, 1));
        zeros_ = static_cast<uint8_t*>(calloc(4096 * 4, 1));
        // Room for the fixed characters of the name: 8 for the slash, letters and extension, two
        // numbers of up to 11 characters, one digit for z and the terminator make 32.
        nameSize_ = strlen(g_TilePath) + 40;
        name_ = static_cast<char*>(malloc(nameSize_));
        bool ok = row_ != nullptr && zeros_ != nullptr && name_ != nullptr;
        for (int z = 0; ok && z < 6; ++z) {
            // Divides evenly because the row width is a multiple of 4096. A row of 8192 pixels
            // gives 2, 4, 8, 16, 32 and 64 slots.
            slotCount_[z] = rowWidth_ / side(z);
            // The trailing parentheses zero the slots; the null checks on file, png and name rely
            // on that.
            slots_[z] = new (std::nothrow) Slot[slotCount_[z]]();
            if (slots_[z] == nullptr) ok = false;
        }
        if (!ok) printf("Error: not enough memory to write %dx%d tiles.\n", gPngWidth, gPngHeight);
        return ok;
    }

    // Rows must come in order starting at 0: tiles open on boundary rows, and each open tile takes
    // this row as its next one.
    bool writeRow(unsigned int i, const uint8_t* picture) {
        memcpy(row_, picture, static_cast<size_t>(gPngWidth) * 4);
        if (i % 128 == 0) {
            // Finds the largest size that starts a new tile at this row; all smaller ones start
            // there too, because each side is half the one before. Row 512 gives z = 3, so the
            // 512, 256 and 128 tiles change, while row 128 changes the smallest alone.
            int first = 5;
            for (int z = 0; z < 5; ++z) {
                if (i % side(z) == 0) {
                    first = z;
                    break;
                }
            }
            for (int z = first; z < 6; ++z) {
                for (int64_t k = 0; k < slotCount_[z]; ++k) {
                    Slot& slot = slots_[z][k];
                    if (slot.file != nullptr && !closeTile(slot, z)) return false;
                    // Columns wholly beyond the picture get no file. With a width of 5000 the
                    // padded row has 64 slots of side 128, but the last one opened is k = 39,
                    // starting at pixel 4992.
                    if (static_cast<uint64_t>(k) * side(z) < static_cast<uint64_t>(gPngWidth) &&
                        !openTile(slot, static_cast<int>(k), static_cast<int>(i / side(z)), z))
                        return false;
                }
            }
        }
        // The row goes to every size, so each pixel ends up in six files.
        for (int z = 0; z < 6; ++z) {
            for (int64_t k = 0; k < slotCount_[z]; ++k) {
                Slot& slot = slots_[z][k];
                if (slot.file == nullptr) continue;
                if (!pngWriteRow(slot.png, row_ + k * side(z) * 4)) {
                    printf("Error writing to '%s'.\n", slot.name);
                    return false;
                }
                // closeTile uses this count to work out how many rows of padding are due.
                ++slot.rows;
            }
        }
        return true;
    }

    // Pads the last row of tiles with transparent rows and completes every tile.
    bool finish() {
        // Keeps closing after a failure, so the remaining tiles are still completed.
        bool ok = true;
        for (int z = 0; z < 6; ++z) {
            for (int64_t k = 0; k < slotCount_[z]; ++k) {
                if (slots_[z][k].file != nullptr && !closeTile(slots_[z][k], z)) ok = false;
            }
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

    // 4096, 2048, 1024, 512, 256 and 128 for z from 0 to 5.
    static int side(int z) { return 4096 >> z; }

    bool openTile(Slot& slot, int column, int tileRow, int z) {
        // Column and row count tiles, not pixels: the 512 tile starting at picture row 1024 in the
        // first column is x0y2z3.png. A failure below leaves the slot half filled, and closeAll
        // releases whatever it holds.
        snprintf(name_, nameSize_, "%s/x%dy%dz%d.png", g_TilePath, column, tileRow, z);
        slot.file = fopen(name_, "wb");
        if (slot.file == nullptr) {
            puts("Error opening file!");
            return false;
        }
        slot.name = strdup(name_);
        slot.rows = 0;
        slot.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (slot.png == nullptr) {
            puts("Error creating png write struct!");
            return false;
        }
        slot.info = png_create_info_struct(slot.png);
        if (slot.info == nullptr) {
            puts("Error creating png info struct!");
            return false;
        }
        // The header promises the full square, so closeTile has to supply rows the picture does
        // not have.
        if (!pngWriteHeader(slot.png, slot.info, slot.file, side(z), side(z), false, -1)) {
            printf("Error writing to '%s'.\n", slot.name);
            return false;
        }
        return true;
    }

    // Completes a tile (padding it to its full height) and closes its file.
    bool closeTile(Slot& slot, int z) {
        bool ok = true;
        // A picture 300 rows high leaves its second row of 256 tiles with 44 rows, so 212
        // transparent ones are added here.
        while (ok && slot.rows < side(z)) {
            ok = pngWriteRow(slot.png, zeros_);
            ++slot.rows;
        }
        if (ok) ok = pngWriteEnd(slot.png);
        png_destroy_write_struct(&slot.png, &slot.info);
        // The error flag has to be read while the file is open; fclose is checked as well because
        // it writes out the last buffered data.
        if (ferror(slot.file)) ok = false;
        if (fclose(slot.file) != 0) ok = false;
        // A null file marks the slot as free for the next tile in this column.
        slot.file = nullptr;
        if (!ok) printf("Error writing to '%s'.\n", slot.name);
        free(slot.name);
        slot.name = nullptr;
        return ok;
    }

    // Releases every tile still open (after a failure), leaving it unfinished.
    void closeAll() {
        for (int z = 0; z < 6; ++z) {
            // setup may have stopped halfway, with a slot count set but its array missing, hence
            // the null check. Tiles that closeTile completed hold nothing any more and pass
            // through without effect.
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
        free(row_);
        free(zeros_);
        free(name_);
        row_ = zeros_ = nullptr;
        name_ = nullptr;
    }

    // In pixels, padding included; the row buffer holds four times as many bytes.
    int64_t rowWidth_ = 0;
    uint8_t* row_ = nullptr;
    uint8_t* zeros_ = nullptr;
    // Scratch space for building names; each slot keeps its own copy because this one is
    // overwritten by the next openTile.
    char* name_ = nullptr;
    size_t nameSize_ = 0;
    Slot* slots_[6] = {};
    int64_t slotCount_[6] = {};
};

// The canvas holds the whole picture (not a disk-cache piece).
static bool wholePictureInMemory() {
    // Besides the buffer, the dimensions must match: a buffer of sufficient capacity may hold a
    // smaller piece, whose rows have another length.
    return gImageBuffer != nullptr && gPngLocalSize >= gPngSize && gPngLocalWidth == gPngWidth &&
           gPngLocalHeight == gPngHeight && gPngLocalLineWidthChans == gPngLineWidthChans;
}

// With g_TilePath set, the picture goes to tiles and the main stream is not used, so
// createImageBuffer is enough preparation. Otherwise it needs the encoder from createImage, which
// is used up here: a second call is refused.
bool saveImage() {
    if (g_TilePath != nullptr) {
        if (!wholePictureInMemory()) {
            puts("saveImage() called in bad state.");
            return false;
        }
        puts("Writing to files...");
        TileWriter tiles;
        if (!tiles.setup()) return false;
        for (int32_t i = 0; i < gPngHeight; ++i) {
            if (i % 25 == 0) printProgress(i, gPngHeight);
            if (!tiles.writeRow(i, gImageBuffer + static_cast<int64_t>(i) * gPngLineWidthChans)) return false;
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
    for (int32_t i = 0; i < gPngHeight; ++i) {
        if (i % 25 == 0) printProgress(i, gPngHeight);
        if (!pngWriteRow(pngPtrMain, gImageBuffer + static_cast<int64_t>(i) * gPngLineWidthChans)) {
            // The picture cannot be continued after a failed row, so the encoder is dropped and
            // later calls see a bad state.
            destroyMainStream();
            reportMainWriteError();
            return false;
        }
    }
    printProgress(10, 10);
    return finishMainStream();
}

// ---- Disk cache --------------------------------------------------------------

int loadImagePart(int x, int y, int width, int height) {
    // Returns 0 when the piece is ready for drawing, 1 when it lies wholly off the picture and -1
    // on failure. After 1 no file is open and no record is kept, so neither saveImagePart nor
    // discardImagePart may follow.
    if (pngPtrCurrent != nullptr || gPngPartialFileHandle != nullptr) {
        puts("Something wrong with disk caching.");
        return -1;
    }
    // Drawing coordinates count from the corner of the piece as requested. Clipping on the left or
    // top moves the canvas origin, and the offset makes up for it; clipping on the right or bottom
    // needs none.
    gOffsetX = x <= 0 ? x : 0;
    gOffsetY = y <= 0 ? y : 0;
    int64_t px = x, py = y, w = width, h = height;
    if (px < 0) {
        // A piece at x = -6 with width 100 keeps 94 columns, starting at picture column 0.
        w += px;
        px = 0;
    }
    if (py < 0) {
        h += py;
        py = 0;
    }
    // In a picture 1000 wide, a piece at 950 with width 100 is cut to 50 columns.
    if (px + w > gPngWidth) w = gPngWidth - px;
    if (py + h > gPngHeight) h = gPngHeight - py;
    // Set before the test for an empty piece, so that sprites drawn in spite of a result of 1 are
    // clipped away.
    gPngLocalWidth = saturate32(w);
    gPngLocalHeight = saturate32(h);
    if (w <= 0 || h <= 0) return 1;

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

    // The buffer is kept from piece to piece and replaced when too small: after a piece of
    // 1000x500 (2000000 bytes), one of 400x500 reuses it. Freeing first avoids copying contents
    // that are cleared anyway.
    if (gImageBuffer != nullptr && size > gPngLocalSize) {
        free(gImageBuffer);
        gImageBuffer = nullptr;
    }
    if (gImageBuffer == nullptr) {
        if (static_cast<uint64_t>(size) <= SIZE_MAX) gImageBuffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
        if (gImageBuffer == nullptr) {
            printf("Error: not enough memory for a %dx%d picture.\n", part->width, part->height);
            // No file exists yet, so the record goes too; composition would otherwise try to open
            // it.
            partialImages.pop_back();
            delete part;
            return -1;
        }
        gPngLocalSize = size;
    }
    // A reused buffer still holds the previous piece, and its pixels would blend into this one.
    memset(gImageBuffer, 0, static_cast<size_t>(size));

    _mkdir("cache");  // an existing directory is fine; other failures show up below
    gPngPartialFileHandle = fopen(name, "wb");
    if (gPngPartialFileHandle == nullptr) {
        printf("Could not create temporary image at %s; check permissions in current dir.\n", name);
        return -1;
    }
    return 0;
}

// Encodes the canvas into the temporary file opened by loadImagePart and closes it. The record
// stays in the list for composeFinalImage.
bool saveImagePart() {
    if (gPngPartialFileHandle == nullptr || pngPtrCurrent != nullptr || gImageBuffer == nullptr ||
        partialImages.empty()) {
        puts("saveImagePart() called in bad state.");
        return false;
    }
    // loadImagePart appends, so the last record belongs to the piece in progress.
    const ImagePart* part = partialImages.back();
    pngPtrCurrent = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (pngPtrCurrent == nullptr) return false;
    png_infop info = png_create_info_struct(pngPtrCurrent);
    if (info == nullptr) {
        // The temporary file stays open on this path, so discardImagePart can still remove the
        // piece.
        png_destroy_write_struct(&pngPtrCurrent, nullptr);
        pngPtrCurrent = nullptr;
        return false;
    }
    // Compression level 1 favours speed, as the file is read back once and then deleted.
    bool ok = pngWriteHeader(pngPtrCurrent, info, gPngPartialFileHandle, gPngLocalWidth, gPngLocalHeight,
                             false, 1);
    for (int32_t i = 0; ok && i < gPngLocalHeight; ++i)
        ok = pngWriteRow(pngPtrCurrent, gImageBuffer + static_cast<int64_t>(i) * gPngLocalLineWidthChans);
    if (ok) ok = pngWriteEnd(pngPtrCurrent);
    png_destroy_write_struct(&pngPtrCurrent, &info);
    pngPtrCurrent = nullptr;
    if (ferror(gPngPartialFileHandle)) ok = false;
    if (fclose(gPngPartialFileHandle) != 0) ok = false;
    // Ends the piece whether or not it was written well, which lets loadImagePart start the next
    // one.
    gPngPartialFileHandle = nullptr;
    if (!ok) printf("Error writing to '%s'.\n", part->path.c_str());
    return ok;
}

// Alternative to saveImagePart for a piece that is not wanted: it closes the file, deletes it and
// drops the record, so composition does not look for it.
bool discardImagePart() {
    if (gPngPartialFileHandle == nullptr || pngPtrCurrent != nullptr) {
        puts("discardImagePart() called in bad state.");
        return false;
    }
    // Closed before the removal below, because Windows refuses to delete a file that is still open
    // this way.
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
    // Each pointer is tested separately, so this also cleans up after openPieceDecoder failed
    // partway and may be called repeatedly.
    if (part->pngPtr != nullptr) png_destroy_read_struct(&part->pngPtr, &part->pngInfoPtr, nullptr);
    part->pngPtr = nullptr;
    part->pngInfoPtr = nullptr;
    if (part->file != nullptr) fclose(part->file);
    part->file = nullptr;
}

static bool openPieceDecoder(ImagePart* part) {
    const char* path = part->path.c_str();
    // Failures here return without cleaning up; abortComposition closes whatever was opened.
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
    // The composition's row buffer and its target columns depend on the recorded size. The height
    // can be compared because no rows have been counted off yet.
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
    // Takes in half-opened decoders too. Returning false lets callers release and fail in one
    // statement, and row buffers that are still null are fine for free.
    for (ImagePart* part : partialImages) closePieceDecoder(part);
    destroyMainStream();
    free(compRow);
    free(pieceRow);
    return false;
}

// Merges the saved pieces one picture row at a time, so memory use stays at two rows plus the
// coders instead of the whole picture. Each piece has to be saved or discarded beforehand.
bool composeFinalImage() {
    const bool tiled = g_TilePath != nullptr;
    TileWriter tiles;
    if (tiled) {
        puts("Composing final png files...");
        if (!tiles.setup()) return false;
    } else {
        puts("Composing final png file...");
        if (pngPtrMain == nullptr) {
            puts("composeFinalImage() called in bad state.");
            return false;
        }
    }
    // One full picture row also holds a row of a piece, since loadImagePart clips pieces to the
    // picture width.
    const size_t rowBytes = static_cast<size_t>(gPngLineWidthChans);
    uint8_t* compRow = static_cast<uint8_t*>(malloc(rowBytes > 0 ? rowBytes : 1));
    uint8_t* pieceRow = static_cast<uint8_t*>(malloc(rowBytes > 0 ? rowBytes : 1));
    if (compRow == nullptr || pieceRow == nullptr) {
        printf("Error: not enough memory for a %dx%d picture.\n", gPngWidth, gPngHeight);
        return abortComposition(compRow, pieceRow);
    }

    for (int32_t i = 0; i < gPngHeight; ++i) {
        if (i % 100 == 0) printProgress(i, gPngHeight);
        memset(compRow, 0, rowBytes);
        for (ImagePart* part : partialImages) {
            // A piece is opened when its first row is reached and closed after its last, which
            // limits the number of files open at once.
            if (i == part->y && part->pngPtr == nullptr && part->height > 0 && !openPieceDecoder(part))
                return abortComposition(compRow, pieceRow);
            if (part->pngPtr == nullptr) continue;
            if (!pngReadRow(part->pngPtr, pieceRow)) {
                printf("Error reading data from temporary image %s\n", part->path.c_str());
                return abortComposition(compRow, pieceRow);
            }
            uint8_t* dest = compRow + static_cast<size_t>(part->x) * 4;
            // Where pieces overlap, the one loaded later is blended over the earlier one; pixels
            // no piece covers stay transparent.
            for (int32_t p = 0; p < part->width; ++p) blendOnto(dest + p * 4, pieceRow + p * 4);
            // The countdown uses up the record's height, and the file is deleted at 0, so a
            // composition cannot be repeated from the same pieces.
            if (--part->height == 0) {
                closePieceDecoder(part);
                remove(part->path.c_str());
            }
        }
        if (tiled) {
            if (!tiles.writeRow(i, compRow)) return abortComposition(compRow, pieceRow);
        } else if (!pngWriteRow(pngPtrMain, compRow)) {
            reportMainWriteError();
            return abortComposition(compRow, pieceRow);
        }
    }

    const bool ok = tiled ? tiles.finish() : finishMainStream();
    // The main stream may already be destroyed at this point; destroying it again has no effect,
    // and the row buffers are freed.
    if (!ok) return abortComposition(compRow, pieceRow);
    printProgress(10, 10);
    free(compRow);
    free(pieceRow);
    return true;
}

// ---- Inspection for tests ----------------------------------------------------

CanvasState canvasState() {
    return CanvasState{gPngWidth,  gPngHeight, gPngLocalWidth, gPngLocalHeight,
                       gOffsetX,   gOffsetY,   gPngLocalSize,  gImageBuffer != nullptr};
}

// Takes plain canvas coordinates without the piece offsets, unlike the sprite functions. The
// pointer goes stale once the canvas is freed or replaced.
uint8_t* canvasPixel(int x, int y) {
    if (gImageBuffer == nullptr || x < 0 || y < 0 || x >= gPngLocalWidth || y >= gPngLocalHeight) return nullptr;
    return gImageBuffer + static_cast<int64_t>(y) * gPngLocalLineWidthChans + static_cast<int64_t>(x) * 4;
}

std::vector<PieceRecord> pieceRecords() {
    std::vector<PieceRecord> out;
    // After a composition the heights read 0, because it counts them down.
    for (const ImagePart* part : partialImages) out.push_back({part->x, part->y, part->width, part->height, part->path});
    return out;
}

void releaseCanvasState() {
    // Comes first because it clears pngPtrCurrent when both pointers name the same encoder; the
    // next line would otherwise destroy it twice.
    destroyMainStream();
    if (pngPtrCurrent != nullptr) png_destroy_write_struct(&pngPtrCurrent, nullptr);
    pngPtrCurrent = nullptr;
    // Forgotten but not closed, as it belongs to the caller; the handle of a piece belongs to this
    // code and is closed.
    gPngMainFile = nullptr;
    if (gPngPartialFileHandle != nullptr) fclose(gPngPartialFileHandle);
    gPngPartialFileHandle = nullptr;
    for (ImagePart* part : partialImages) {
        // Frees the records but leaves temporary files that were not consumed on disk.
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
