// Tile positions of the blocks in a texture atlas and per-tile colour statistics.
#ifndef VORLITH_EXTRACTCOLORS_H
#define VORLITH_EXTRACTCOLORS_H

// Per block id: tile column, tile row, alpha scale in tenths. Column -1: no tile.
extern const int special_sauce[256][3];

bool getTileRGBA(unsigned char* pixels, int tileSize, int blockId, int& r, int& g, int& b,
                 int& a, int& noise);

#endif
