// Block colours taken from a texture atlas: the tile of every block in a
// 16 x 16 atlas and the colour statistics of one tile.
#ifndef VORLITH_EXTRACTCOLORS_H
#define VORLITH_EXTRACTCOLORS_H

#include <cstddef>

// Per block id: tile column, tile row, and a scale for the tile's average
// alpha in tenths. Blocks without a tile read (-1, -1, 10).
extern const int kTextureTiles[256][3];

// The average colour of the tile of blockId in an atlas of 16 x 16 tiles of
// tileSize pixels: r, g, b, alpha a scaled by the table, and noise, the
// spread of the tile's colours (0 .. 255). Fully transparent pixels do not
// count.
// REQUIRES: pixels holds 16 * tileSize rows of 16 * tileSize RGBA pixels.
// Returns false (all outputs 0) when the block has no tile or its tile no
// visible pixel.
bool getTileRGBA(unsigned char* pixels, int tileSize, int blockId, int& r, int& g, int& b, int& a,
                 int& noise);

// The average colour of a width x height block of RGBA pixels whose rows
// lie stride bytes apart, as getTileRGBA takes a tile's: fully transparent
// pixels do not count, and the mean alpha is scaled by alphaScale / 10.
// Returns false (all outputs 0) when no pixel is visible.
bool averagePixels(const unsigned char* pixels, size_t stride, int width, int height, int alphaScale, int& r,
                   int& g, int& b, int& a, int& noise);

// Sets entry id of the colour table to a texture's average as extractColors
// does: the fence is lightened, and an entry of alpha 254 keeps it.
void setTextureColor(int id, int r, int g, int b, int a, int noise);

// Replaces the colours of the colour table (colors/colors.h) by those of
// the texture atlas at path, except the torch's; the fence is lightened and
// entries of alpha 254 (blocks that do not fill their sprite) keep it.
// Returns false, changing nothing, unless path is a square 8-bit RGBA
// picture whose side is a multiple of 16.
bool extractColors(const char* path);

#endif
