// The picture in memory and its geometry. The canvas holds RGBA rows of
// either the whole picture or, with the disk cache, of the piece being
// drawn. Picture coordinates are shifted by offsetX/offsetY before they are
// addressed (non-zero only for a piece clipped at the picture's left or top
// edge).
#ifndef VORLITH_OUTPUT_CANVAS_H
#define VORLITH_OUTPUT_CANVAS_H

#include <cstdint>

// The canvas of the program. Its one instance, g_Canvas, is read directly by
// the sprite drawing, so the accessors are plain field reads.
class Canvas {
public:
    Canvas() = default;
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Sets the canvas up for a picture of width x height pixels and prints
    // its dimensions. Without diskCache the canvas takes zeroed memory for the
    // whole picture; with it the canvas holds no memory until a piece asks
    // for some (holdPiece).
    // Returns false, after printing why, when the picture is too large for
    // the canvas or there is not enough memory.
    bool setUpPicture(unsigned width, unsigned height, bool diskCache);

    // The part of the picture a piece covers: its top left corner and size
    // in picture pixels. width or height is 0 or less when the piece lies
    // wholly off the picture.
    struct PieceArea {
        int64_t x, y, width, height;
    };
    // Makes the canvas address the piece whose top left corner is at picture
    // position (x, y), width x height pixels, clipped to the picture: sets
    // the clipping shift and the local size (the memory stays as it is).
    // Returns the clipped area.
    PieceArea clipPiece(int x, int y, int width, int height);

    // Gives the canvas zeroed memory for a piece of width x height pixels
    // (the area clipPiece returned), reusing the memory it holds when that is
    // large enough, and prints the piece's size.
    // REQUIRES: 0 < width, height, width and height within the picture.
    // Returns false, after printing why, when there is not enough memory
    // (the canvas then holds none).
    bool holdPiece(int64_t width, int64_t height);

    // Frees the memory and clears every size, so that the next render starts
    // from nothing.
    void release();

    // Makes every pixel of the picture held in memory transparent again
    // (nothing drawn); does nothing to a disk-cache canvas.
    void clearPicture();

    // Whether the canvas holds the whole picture (not a disk-cache piece).
    bool holdsWholePicture() const;

    // The memory: rows of localRowBytes() bytes; null when there is none.
    uint8_t* pixels() const { return pixels_; }
    // The picture.
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t rowBytes() const { return rowBytes_; }
    // The rectangle the canvas holds now, and the row length in bytes.
    int32_t localWidth() const { return localWidth_; }
    int32_t localHeight() const { return localHeight_; }
    int32_t localRowBytes() const { return localRowBytes_; }
    // Bytes the memory may hold; only grows while pieces are drawn.
    int64_t capacity() const { return capacity_; }
    // The clipping shift of the current piece.
    int32_t offsetX() const { return offsetX_; }
    int32_t offsetY() const { return offsetY_; }

private:
    uint8_t* pixels_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t rowBytes_ = 0;
    int64_t size_ = 0;
    int32_t localWidth_ = 0;
    int32_t localHeight_ = 0;
    int32_t localRowBytes_ = 0;
    int64_t capacity_ = 0;
    int32_t offsetX_ = 0;
    int32_t offsetY_ = 0;
};

// The canvas every sprite is drawn onto, shared by the output units.
extern Canvas g_Canvas;

// A picture's size in pixels, in 64 bits.
struct PictureExtent {
    int64_t width, height;
};

// Returns the size of the picture of chunksX + chunksZ chunks along the
// diagonals and levels block levels offsetY pixels apart, with the margin
// of the whole picture or, with piece, of a disk-cache piece; each side
// pinned to the 64-bit range.
PictureExtent pictureExtent(int64_t chunksX, int64_t chunksZ, unsigned levels, int offsetY, bool piece);

// Size of the picture of chunksX + chunksZ chunks along the diagonals and
// levels block levels offsetY pixels apart (pictureExtent): width and
// height are set to the picture's size in pixels (saturated to 32 bits),
// with the margin of the whole picture or, with piece, of a disk-cache piece.
// Returns the bytes of its RGBA rows (saturated to 64 bits); 0 when a side
// is 0 or less.
uint64_t calcImageSize(int chunksX, int chunksZ, unsigned levels, int offsetY, int& width, int& height,
                       bool piece);

// Sets the canvas up for a width x height picture (Canvas::setUpPicture):
// with diskCache without memory, else zeroed in memory.
// Returns false, after printing why, when the picture is too large or does
// not fit in memory.
bool createImageBuffer(unsigned width, unsigned height, bool diskCache);

// ---- Inspection for tests -------------------------------------------------

struct CanvasState {
    int32_t width, height;            // the final picture
    int32_t localWidth, localHeight;  // the rectangle the canvas holds now
    int32_t offsetX, offsetY;         // clipping shift of the current piece
    int64_t capacity;                 // bytes allocated for the canvas
    bool allocated;                   // the canvas memory exists
};
// Returns the canvas's sizes and whether it holds memory.
CanvasState canvasState();
// Returns the pixel at local canvas position (x, y), without the clipping
// shift; null outside the current rectangle or without canvas memory.
uint8_t* canvasPixel(int x, int y);

#endif
