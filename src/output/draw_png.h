// The canvas, block sprites, PNG output (single file or tiles) and the disk
// cache of picture pieces.
#ifndef VORLITH_DRAW_PNG_H
#define VORLITH_DRAW_PNG_H

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

uint64_t calcImageSize(int chunksX, int chunksZ, unsigned levels, int& width, int& height,
                       bool piece);
bool createImageBuffer(unsigned width, unsigned height, bool diskCache);
bool createImage(FILE* file, unsigned width, unsigned height, bool diskCache);
bool saveImage();

void setPixel(unsigned int x, unsigned int y, unsigned char blockId, float brightness);
void blendPixel(unsigned int x, unsigned int y, unsigned char blockId, float strength);
// One sprite of a map column: its canvas row, block id and brightness.
struct ColumnSprite {
    unsigned int y;
    unsigned char id;
    float brightness;
};
// Draws count sprites of one column (canvas x) in the order given: the same
// pixels as setPixel for each in turn, with the canvas and the thread's state
// looked up once for the column.
void setColumnPixels(unsigned int x, const ColumnSprite* sprites, size_t count);
// Restricts the sprites the calling thread draws to canvas columns
// left .. right - 1 (the rest of each sprite is skipped, as off the canvas),
// so that threads can draw disjoint bands of one picture at the same time;
// clearDrawingBand lifts the restriction.
void setDrawingBand(int64_t left, int64_t right);
void clearDrawingBand();
// Makes the calling thread's sprites take their colours from table (laid
// out like colors) instead of colors, so that threads drawing side by side
// can tint their own copy; null: colors again. drawingColors() is the table
// the calling thread draws with.
void setDrawingColors(uint8_t (*table)[8]);
uint8_t (*drawingColors())[8];

// What loadImagePart did with a piece: it is ready to be drawn into, it lies
// wholly off the picture and is skipped, or it could not be set up (the
// reason is printed).
enum class PieceSetup { Ready, OffPicture, Failed };
PieceSetup loadImagePart(int x, int y, int width, int height);
bool saveImagePart();
bool discardImagePart();
bool composeFinalImage();

// Name of the single output file, used only to name it in write error
// messages ("Error writing to '%s'."). The driver sets it before
// createImage; without it the message reads "Error writing the picture file.".
// Tiles and pieces always name their own files.
void setOutputName(const char* name);

// Whether a picture of width x height pixels can be written at all. As one
// PNG file (tiles false) each side must be 1 to libpng's user limit
// (1,000,000 by default; PNG itself allows 2^31-1). As tiles each side must
// be 1 to 2^31-1 and the tile writer's padded row (a multiple of 4096
// pixels, 4 bytes each) must stay below 2^31 bytes. Call it before creating
// any file.
bool pictureSizeOk(int64_t width, int64_t height, bool tiles = false);

// ---- Inspection for tests -------------------------------------------------

struct CanvasState {
    int32_t width, height;            // the final picture
    int32_t localWidth, localHeight;  // the rectangle the canvas holds now
    int32_t offsetX, offsetY;         // clipping shift of the current piece
    int64_t capacity;                 // bytes allocated for the canvas
    bool allocated;                   // the canvas memory exists
};
CanvasState canvasState();
// The pixel at local canvas position (x, y), without the clipping shift;
// null outside the current rectangle or without canvas memory.
uint8_t* canvasPixel(int x, int y);

struct PieceRecord {
    int32_t x, y, width, height;
    std::string path;
};
// The stored pieces, in the order they were drawn.
std::vector<PieceRecord> pieceRecords();

// Releases the canvas, every PNG structure and the piece list (open files
// are closed, files on disk are left alone) and clears the output name, so
// that one process can run several independent renders.
void releaseCanvasState();

#endif
