// Where a sprite's pixels lie on the canvas and how each is written: the
// pieces the sprites (sprites.cpp) and the special block shapes
// (block_shapes.cpp) are drawn from. Everything here is inline, as it runs
// for every pixel of every sprite.
//
// Thread-local state keeps the prefix t: each drawing thread has its own
// band of canvas columns and its own colour table.
#ifndef VORLITH_OUTPUT_SPRITE_PIXELS_H
#define VORLITH_OUTPUT_SPRITE_PIXELS_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/numbers.h"
#include "colors/colors.h"
#include "output/canvas.h"

// The canvas columns this thread may write (all of them unless it draws one
// band of a picture drawn side by side).
inline thread_local int64_t tBandLeft = 0;
inline thread_local int64_t tBandRight = INT64_MAX;

// The colour table of the calling thread's sprites (null: colors).
inline thread_local uint8_t (*tColors)[8] = nullptr;

// Returns the colour table the calling thread draws with.
inline uint8_t (*spriteColors())[8] { return tColors != nullptr ? tColors : colors; }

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

// Returns the placement of a sprite of 4 columns and the given rows whose
// top left pixel is at picture position (x, y).
inline Sprite spriteAt(unsigned int x, unsigned int y, int rows) {
    const Canvas& canvas = g_Canvas;
    Sprite s;
    s.cx = static_cast<int64_t>(static_cast<int32_t>(x)) + canvas.offsetX();
    s.cy = static_cast<int64_t>(static_cast<int32_t>(y)) + canvas.offsetY();
    s.inside = canvas.pixels() != nullptr && s.cx >= tBandLeft && s.cy >= 0 &&
               s.cx + 4 <= canvas.localWidth() && s.cx + 4 <= tBandRight &&
               s.cy + rows <= canvas.localHeight();
    s.base = s.inside ? canvas.pixels() + s.cy * canvas.localRowBytes() + s.cx * 4 : nullptr;
    return s;
}

// Returns pixel (dx, dy) of a sprite; null when it lies off the canvas or
// outside the thread's band.
inline uint8_t* spritePixel(const Sprite& s, int dx, int dy) {
    const Canvas& canvas = g_Canvas;
    if (s.inside) return s.base + static_cast<int64_t>(dy) * canvas.localRowBytes() + dx * 4;
    const int64_t px = s.cx + dx;
    const int64_t py = s.cy + dy;
    if (canvas.pixels() == nullptr || px < tBandLeft || py < 0 || px >= canvas.localWidth() ||
        px >= tBandRight || py >= canvas.localHeight())
        return nullptr;
    return canvas.pixels() + py * canvas.localRowBytes() + px * 4;
}

// The pixel rule: an empty pixel or an opaque source is replaced, anything
// else is alpha blended. A null pixel (off the canvas) is left alone.
inline void blendOnto(uint8_t* p, const uint8_t* c) {
    if (p == nullptr) return;
    // An opaque source is written without reading the pixel first: a
    // picture page that is only ever written is faulted in once, where a
    // read first would map the shared zero page and copy it on the write.
    if (c[3] == 255) {
        memcpy(p, c, 4);
        return;
    }
    if (p[3] == 0) {
        memcpy(p, c, 4);
        return;
    }
    const unsigned a = c[3];
    p[0] = static_cast<uint8_t>((p[0] * (255u - a) + c[0] * a) / 255u);
    p[1] = static_cast<uint8_t>((p[1] * (255u - a) + c[1] * a) / 255u);
    p[2] = static_cast<uint8_t>((p[2] * (255u - a) + c[2] * a) / 255u);
    p[3] = static_cast<uint8_t>(p[3] + (255u - p[3]) * a / 255u);
}

inline void overwrite(uint8_t* p, const uint8_t* c) {
    if (p != nullptr) memcpy(p, c, 4);
}

// Writes colour c to pixel p by the pixel rule, or overwrites it.
inline void writePixel(uint8_t* p, const uint8_t* c, bool pixelRule) {
    if (pixelRule)
        blendOnto(p, c);
    else
        overwrite(p, c);
}

// The side faces of a block are its top colour darkened, each colour
// channel clamped: the left face by 27, the right face by 17.
// Sets left and right to the side colours of top (red, green, blue), with
// alpha as their alpha.
inline void sideColors(const uint8_t* top, uint8_t alpha, uint8_t* left, uint8_t* right) {
    for (int ch = 0; ch < 3; ++ch) left[ch] = clamp(top[ch] - 27);
    left[3] = alpha;
    for (int ch = 0; ch < 3; ++ch) right[ch] = clamp(top[ch] - 17);
    right[3] = alpha;
}

// Truncates toward zero; NaN and values beyond +-limit are pinned to -limit
// or +limit (far beyond anything that still changes a colour channel).
inline int64_t truncPinned(double v, double limit) {
    if (!(v > -limit)) return static_cast<int64_t>(-limit);
    if (v > limit) return static_cast<int64_t>(limit);
    return static_cast<int64_t>(v);
}

// Returns the noise amount for a colour of brightness b and a noise byte
// at the run's noise amount noise (0 for either: no noise).
inline int64_t noiseAmount(int b, uint8_t noiseByte, int32_t noise) {
    if (noise == 0 || noiseByte == 0) return 0;
    const float scale = static_cast<float>(static_cast<int64_t>(noise) * noiseByte);
    const float amount = static_cast<float>(b + 10) / 2650.0f * scale;
    return truncPinned(amount, 1e15);
}

// Draws one random number and offsets the pixel's colour by it, weight
// times the amount lower on average. The number is drawn even when the
// pixel is off the canvas (null), so the random sequence does not depend on
// clipping.
// REQUIRES: amount != 0.
inline void addNoise(uint8_t* p, int64_t amount, int weight) {
    const int64_t r = rand();
    if (p == nullptr) return;
    int64_t offset = r % (2 * amount) - weight * amount;
    if (offset < -512) offset = -512;
    if (offset > 512) offset = 512;
    p[0] = clamp(p[0] + static_cast<int>(offset));
    p[1] = clamp(p[1] + static_cast<int>(offset));
    p[2] = clamp(p[2] + static_cast<int>(offset));
}

#endif
