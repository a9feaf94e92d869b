/*
 * Owns the RGBA memory that sprites are drawn onto, and works out picture sizes. For a picture
 * held whole, setUpPicture allocates everything at once. With the disk cache it just records the
 * sizes; then, for each piece, clipPiece sets the shift and local size, and holdPiece takes the
 * clipped area and provides cleared memory with a matching row length. The free functions compute
 * sizes in wide integers and give access to the shared g_Canvas.
 */
#include "output/canvas.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Canvas g_Canvas;

namespace {

// Pins instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
int32_t saturate32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int64_t saturate64(__int128 v) {
    if (v > INT64_MAX) return INT64_MAX;
    if (v < INT64_MIN) return INT64_MIN;
    return static_cast<int64_t>(v);
}

float mib(int64_t bytes) { return static_cast<float>(bytes) * (1.0f / 1048576.0f); }

}  // namespace

Canvas::~Canvas() { free(pixels_); }

bool Canvas::setUpPicture(unsigned width, unsigned height, bool diskCache) {
    // The row length in bytes and the height must fit the canvas state.
    if (width > INT32_MAX / 4 || height > INT32_MAX) {
        printf("Error: a %ux%u picture is too large.\n", width, height);
        return false;
    }
    width_ = localWidth_ = static_cast<int32_t>(width);
    height_ = localHeight_ = static_cast<int32_t>(height);
    rowBytes_ = localRowBytes_ = static_cast<int32_t>(width * 4);
    // Widened before multiplying: 50,000 x 50,000 pixels take 10,000,000,000 bytes, beyond 32
    // bits.
    size_ = capacity_ = static_cast<int64_t>(width) * 4 * height;
    offsetX_ = offsetY_ = 0;
    printf("Image dimensions are %dx%d, 32bpp, %.2fMiB\n", width_, height_, mib(size_));

    free(pixels_);
    pixels_ = nullptr;
    // pixels_ stays null, which makes the first holdPiece allocate whatever capacity_ says.
    if (diskCache) return true;
    if (static_cast<uint64_t>(size_) <= SIZE_MAX) {
        // An empty picture asks for one byte, since calloc of zero bytes may return null and would
        // look like a lack of memory.
        pixels_ = static_cast<uint8_t*>(calloc(size_ > 0 ? static_cast<size_t>(size_) : 1, 1));
    }
    if (pixels_ == nullptr) {
        printf("Error: not enough memory for a %dx%d picture.\n", width_, height_);
        return false;
    }
    return true;
}

Canvas::PieceArea Canvas::clipPiece(int x, int y, int width, int height) {
    // The shift is the overhang past the left or top edge, as a negative number or 0. In a picture
    // 100 wide, a piece at x = -10 of width 60 gets shift -10 and covers 0 to 49; at x = 70 it
    // gets shift 0 and width 30.
    offsetX_ = x <= 0 ? x : 0;
    offsetY_ = y <= 0 ? y : 0;
    int64_t px = x, py = y, w = width, h = height;
    if (px < 0) {
        w += px;
        px = 0;
    }
    if (py < 0) {
        h += py;
        py = 0;
    }
    if (px + w > width_) w = width_ - px;
    if (py + h > height_) h = height_ - py;
    localWidth_ = saturate32(w);
    localHeight_ = saturate32(h);
    return PieceArea{px, py, w, h};
}

bool Canvas::holdPiece(int64_t width, int64_t height) {
    localRowBytes_ = static_cast<int32_t>(width * 4);
    const int64_t size = width * 4 * height;
    printf("Creating temporary image: %dx%d, 32bpp, %.2fMiB\n", static_cast<int32_t>(width),
           static_cast<int32_t>(height), mib(size));

    // Freed before the larger block is requested, as the old pixels are not needed and both need
    // not fit at once.
    if (pixels_ != nullptr && size > capacity_) {
        free(pixels_);
        pixels_ = nullptr;
    }
    if (pixels_ == nullptr) {
        if (static_cast<uint64_t>(size) <= SIZE_MAX)
            pixels_ = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
        if (pixels_ == nullptr) {
            printf("Error: not enough memory for a %dx%d picture.\n", static_cast<int32_t>(width),
                   static_cast<int32_t>(height));
            return false;
        }
        capacity_ = size;
    }
    // Reused memory still has the previous piece's pixels, and malloc does not clear new memory.
    memset(pixels_, 0, static_cast<size_t>(size));
    return true;
}

void Canvas::release() {
    free(pixels_);
    pixels_ = nullptr;
    width_ = height_ = rowBytes_ = 0;
    localWidth_ = localHeight_ = localRowBytes_ = 0;
    size_ = capacity_ = 0;
    offsetX_ = offsetY_ = 0;
}

void Canvas::clearPicture() {
    if (holdsWholePicture()) memset(pixels_, 0, static_cast<size_t>(size_));
}

// No flag records the mode; the answer follows from the memory and sizes.
bool Canvas::holdsWholePicture() const {
    return pixels_ != nullptr && capacity_ >= size_ && localWidth_ == width_ && localHeight_ == height_ &&
           localRowBytes_ == rowBytes_;
}

PictureExtent pictureExtent(int64_t chunksX, int64_t chunksZ, unsigned levels, int offsetY, bool piece) {
    const __int128 s = static_cast<__int128>(chunksX) + chunksZ;
    const __int128 margin = piece ? 3 : 10;
    // For 10 + 10 chunks, 128 levels and offsetY 2, the whole picture is 640 + 10 = 650 wide and
    // 256 + 320 + 10 = 586 high.
    const __int128 w = 32 * s + margin;
    const __int128 h = static_cast<__int128>(levels) * offsetY + 16 * s + margin;
    return PictureExtent{saturate64(w), saturate64(h)};
}

uint64_t calcImageSize(int chunksX, int chunksZ, unsigned levels, int offsetY, int& width, int& height,
                       bool piece) {
    const PictureExtent e = pictureExtent(chunksX, chunksZ, levels, offsetY, piece);
    width = saturate32(e.width);
    height = saturate32(e.height);
    // Also keeps negative sides out of the unsigned product below; width and height are already
    // set by then.
    if (e.width <= 0 || e.height <= 0) return 0;
    // A pinned side makes a product beyond 64 bits, as the exact one is.
    const unsigned __int128 bytes =
        static_cast<unsigned __int128>(e.width) * 4 * static_cast<unsigned __int128>(e.height);
    if (bytes > UINT64_MAX) return UINT64_MAX;
    return static_cast<uint64_t>(bytes);
}

bool createImageBuffer(unsigned width, unsigned height, bool diskCache) {
    return g_Canvas.setUpPicture(width, height, diskCache);
}

CanvasState canvasState() {
    return CanvasState{g_Canvas.width(),       g_Canvas.height(),           g_Canvas.localWidth(),
                       g_Canvas.localHeight(), g_Canvas.offsetX(),          g_Canvas.offsetY(),
                       g_Canvas.capacity(),    g_Canvas.pixels() != nullptr};
}

uint8_t* canvasPixel(int x, int y) {
    const Canvas& c = g_Canvas;
    if (c.pixels() == nullptr || x < 0 || y < 0 || x >= c.localWidth() || y >= c.localHeight())
        return nullptr;
    // The row offset is computed in 64 bits, as it can pass 2 GiB.
    return c.pixels() + static_cast<int64_t>(y) * c.localRowBytes() + static_cast<int64_t>(x) * 4;
}
