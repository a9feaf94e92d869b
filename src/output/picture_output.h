// The output of a render: the picture written as one PNG file or as tiles,
// from the canvas (or, with the disk cache, by composeFinalImage), and the
// release of everything the output holds when the render is done.
#ifndef VORLITH_OUTPUT_PICTURE_OUTPUT_H
#define VORLITH_OUTPUT_PICTURE_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <string>

class TilePyramid;

// Returns whether a picture of width x height pixels can be written at all.
// As one PNG file (tiles false) each side must be 1 to libpng's user limit
// (1,000,000 by default; PNG itself allows 2^31-1). As tiles each side must
// be 1 to 2^31-1 and the tile writer's padded row (a multiple of 4096
// pixels, 4 bytes each) must stay below 2^31 bytes. Call it before creating
// any file.
bool pictureSizeOk(int64_t width, int64_t height, bool tiles = false);

// Sets the name of the single output file, used only to name it in write
// error messages ("Error writing to '%s'."); null: none. The driver sets it
// before createImage; without it the message reads "Error writing the
// picture file.". Tiles and pieces always name their own files.
void setOutputName(const char* name);

// Sets where the tiles of this render go: written into directory (a
// staging directory) and named in messages as if in shownAs, the tile
// directory they are meant for. Without it the picture is one file.
// releaseCanvasState clears it.
void setTileDirectory(const std::string& directory, const std::string& shownAs);

// The tile directory the tiles are written into and the one messages name.
struct TileTarget {
    const char* directory;
    const char* shownAs;
};
// Returns where the tiles go; null members when the picture is one file.
TileTarget tileTarget();

// Sets the canvas up for a width x height picture (createImageBuffer) and
// starts the single output file, which the caller keeps owning: the PNG
// header is written and flushed at once, so that an unwritable output shows
// up before any drawing. With diskCache the picture is drawn in pieces and
// composed into the file by composeFinalImage; else saveImage writes the
// canvas.
// Returns false when the picture is too large for a PNG file, the canvas
// cannot be set up (both printed), file is null, libpng has no memory, or
// the header could not be written (printed; g_PictureFile then tells
// headerWriteFailed()).
bool createImage(FILE* file, unsigned width, unsigned height, bool diskCache);

// Sets the web map's tile pyramid, which takes the picture's rows as well:
// from the canvas in saveImage, from the composition in composeFinalImage.
// Null: none. The caller keeps owning it and finishes it after the picture.
void setWebMapTiles(TilePyramid* tiles);
// Returns the pyramid setWebMapTiles set, or null.
TilePyramid* webMapTiles();

// Writes the canvas, which holds the whole picture, as tiles into the
// settings' tile directory or else into the file createImage started, and
// into the web map's tiles when there are any. With web map tiles the file
// is optional: without one createImageBuffer stands for createImage.
// Returns false, after printing why, when the canvas or the file is not set
// up for it or the writing fails.
bool saveImage();

// Releases the canvas, every PNG structure and the piece list (open files
// are closed, files on disk are left alone) and clears the output name and
// the web map's tiles, so
// that one process can run several independent renders.
void releaseCanvasState();

#endif
