// The canvas, block sprites, PNG output (single file or tiles) and the disk
// cache of picture pieces.
#ifndef VORLITH_DRAW_PNG_H
#define VORLITH_DRAW_PNG_H

#include <cstdint>
#include <cstdio>

uint64_t calcImageSize(int chunksX, int chunksZ, unsigned levels, int& width, int& height,
                       bool piece);
bool createImageBuffer(unsigned width, unsigned height, bool diskCache);
bool createImage(FILE* file, unsigned width, unsigned height, bool diskCache);
bool saveImage();

void setPixel(unsigned int x, unsigned int y, unsigned char blockId, float brightness);
void blendPixel(unsigned int x, unsigned int y, unsigned char blockId, float strength);

int loadImagePart(int x, int y, int width, int height);
bool saveImagePart();
bool discardImagePart();
bool composeFinalImage();

#endif
