/*
 * Sets up the output of one render and carries the finished canvas to it. createImage prepares the
 * canvas and starts the single file; saveImage later picks the way out: tiles when a tile
 * directory is set, else the single file, the web map's pyramid, or both in that order. The choice
 * rests on settings held in this namespace, which stay in force until they are set anew or
 * releaseCanvasState clears them.
 */
#include "output/picture_output.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/progress.h"
#include "output/canvas.h"
#include "output/disk_cache.h"
#include "output/picture_file.h"
#include "output/picture_stream.h"
#include "output/tile_pyramid.h"
#include "output/tile_writer.h"

namespace {

TilePyramid* webTiles = nullptr;
// The tile directory of setTileDirectory; empty: no tiles, one picture file.
std::string tileDirectory;
std::string tileShownAs;

// Returns the canvas's picture row i.
const uint8_t* canvasRow(int64_t i) { return g_Canvas.pixels() + i * g_Canvas.rowBytes(); }

// Writes the canvas as tiles into the target's directory.
bool saveTiles(const TileTarget& target) {
    if (!g_Canvas.holdsWholePicture()) {
        puts("saveImage() called in bad state.");
        return false;
    }
    puts("Writing to files...");
    const int32_t height = g_Canvas.height();
    TileWriter tiles(target.directory, g_Canvas.width(), height, target.shownAs);
    if (!tiles.setup()) return false;
    // The last band may be shorter: a height of 300 gives bands of 128, 128 and 44 rows.
    for (int32_t first = 0; first < height; first += 128) {
        const int32_t count = std::min<int32_t>(128, height - first);
        for (int32_t i = first; i < first + count; ++i)
            if (i % 25 == 0) printProgress(i, height);
        if (!tiles.writeRows(first, count, canvasRow)) return false;
    }
    if (!tiles.finish()) return false;
    printProgress(10, 10);
    return true;
}

// Writes the canvas into the started single file.
bool saveSingleFile() {
    if (!g_PictureFile.isStarted() || !g_Canvas.holdsWholePicture()) {
        puts("saveImage() called in bad state.");
        return false;
    }
    puts("Writing to file...");
    // The stream continues at the file's current position, right behind the header that
    // PictureFile::start wrote.
    PictureStream stream(g_PictureFile.file(), g_Canvas.width(), g_Canvas.height(), kStripBytes);
    if (!stream.writeRows(0, g_Canvas.height(), canvasRow, true)) {
        g_PictureFile.giveUp();
        g_PictureFile.reportWriteError(stream.writeError());
        return false;
    }
    printProgress(10, 10);
    return g_PictureFile.finish(stream);
}

// Hands the canvas to the web map's tiles, a row of tiles at a time.
bool saveWebMapTiles() {
    if (!g_Canvas.holdsWholePicture()) {
        puts("saveImage() called in bad state.");
        return false;
    }
    puts("Writing web map tiles...");
    const int32_t height = g_Canvas.height();
    for (int32_t first = 0; first < height; first += TilePyramid::kTileSide) {
        const int32_t count = std::min<int32_t>(TilePyramid::kTileSide, height - first);
        printProgress(first, height);
        // The band goes over as its first row and the row stride, which works because canvas rows
        // lie rowBytes() apart.
        if (!webTiles->addRows(canvasRow(first), count, g_Canvas.rowBytes())) return false;
    }
    printProgress(10, 10);
    return true;
}

}  // namespace

bool pictureSizeOk(int64_t width, int64_t height, bool tiles) {
#ifdef PNG_USER_WIDTH_MAX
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
    // The padded row counts here, not the width: 536,866,816 pixels still fit, while the next
    // multiple of 4096, 536,870,912, makes exactly 2^31 bytes and is refused.
    return tileRowWidth(width) * 4 <= 0x7fffffff;
}

void setOutputName(const char* name) { g_PictureFile.setName(name); }

bool createImage(FILE* file, unsigned width, unsigned height, bool diskCache) {
    if (!pictureSizeOk(width, height, false)) {
        printf("Error: a %ux%u picture is too large for a PNG file.\n", width, height);
        return false;
    }
    if (!createImageBuffer(width, height, diskCache)) return false;
    // Only without the disk cache does the canvas belong to this file from now on.
    return g_PictureFile.start(file, width, height, !diskCache);
}

void setWebMapTiles(TilePyramid* tiles) { webTiles = tiles; }

TilePyramid* webMapTiles() { return webTiles; }

void setTileDirectory(const std::string& directory, const std::string& shownAs) {
    tileDirectory = directory;
    tileShownAs = shownAs;
}

TileTarget tileTarget() {
    if (tileDirectory.empty()) return TileTarget{nullptr, nullptr};
    // The pointers lead into the strings above, so they hold only until the next setTileDirectory
    // or releaseCanvasState.
    return TileTarget{tileDirectory.c_str(), tileShownAs.c_str()};
}

bool saveImage() {
    if (!tileDirectory.empty()) return saveTiles(tileTarget());
    // Without a pyramid the single file is required, and saveSingleFile reports one that was not
    // started; with a pyramid an unstarted file is just skipped. A failed file also keeps the web
    // map tiles from being written.
    if ((webTiles == nullptr || g_PictureFile.isStarted()) && !saveSingleFile()) return false;
    return webTiles == nullptr || saveWebMapTiles();
}

void releaseCanvasState() {
    webTiles = nullptr;
    setTileDirectory(std::string(), std::string());
    g_PictureFile.release();
    g_PieceCache.release();
    g_Canvas.release();
}
