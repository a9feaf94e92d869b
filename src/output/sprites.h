// The block sprites: the 4 x 4 pixel square of a block drawn onto the
// canvas (g_Canvas) in the shade of its light, the 4 x 2 overlay of the cave
// overlay, and the per-thread state of drawing (the band of canvas columns
// a thread may write, the colour table it draws with).
#ifndef VORLITH_OUTPUT_SPRITES_H
#define VORLITH_OUTPUT_SPRITES_H

#include <cstddef>
#include <cstdint>

// The options the sprites are drawn with.
struct SpriteOptions {
    int32_t noise = 0;      // colour noise amount (-noise); 0: none
    bool blendAll = false;  // every shape blended, none overwrites (-blendall)
};

// Draws the sprite of blockId with its top left pixel at picture position
// (x, y), its colour entry shaded by brightness, in the block's shape and
// with the noise and blending of options. Pixels off the canvas or outside
// the calling thread's band are skipped; without canvas memory nothing is
// written (the random numbers of the noise are drawn all the same).
void setPixel(unsigned int x, unsigned int y, unsigned char blockId, float brightness,
              const SpriteOptions& options);

// Blends the 4 x 2 overlay sprite of blockId onto the canvas at picture
// position (x, y), its alpha scaled by strength (0 to 1), unshaded, with
// the noise of options. Clipped like setPixel.
void blendPixel(unsigned int x, unsigned int y, unsigned char blockId, float strength,
                const SpriteOptions& options);

// One sprite of a map column: its canvas row, block id and brightness.
struct ColumnSprite {
    unsigned int y;
    unsigned char id;
    float brightness;
};
// Draws count sprites of one column (canvas x) in the order given: the same
// pixels as setPixel for each in turn, with the canvas and the thread's state
// looked up once for the column.
// REQUIRES: sprites points to count sprites (any pointer when count is 0).
void setColumnPixels(unsigned int x, const ColumnSprite* sprites, size_t count, const SpriteOptions& options);

// Restricts the sprites the calling thread draws to canvas columns
// left .. right - 1 (the rest of each sprite is skipped, as off the canvas),
// so that threads can draw disjoint bands of one picture at the same time;
// a negative left counts as 0. clearDrawingBand lifts the restriction.
void setDrawingBand(int64_t left, int64_t right);
void clearDrawingBand();

// Makes the calling thread's sprites take their colours from table (laid
// out like colors) instead of colors, so that threads drawing side by side
// can tint their own copy; null: colors again.
// REQUIRES: table stays valid while the thread draws with it.
void setDrawingColors(uint8_t (*table)[8]);
// Returns the table the calling thread draws with.
uint8_t (*drawingColors())[8];

#endif
