// The tile pyramid of the web map: tilesDir/Z/X/Y.png, 256 x 256 RGBA tiles
// of the picture at every zoom level, built while the picture's rows are
// produced.
//
// Level maxZoom is the picture at full resolution: tile (X, Y) holds pixels
// 256 X .. 256 X + 255 across and 256 Y .. 256 Y + 255 down. Each lower level
// halves the one above: a pixel is the alpha-weighted mean of the 2 x 2
// pixels above it (so transparent pixels do not darken edges), rounded to
// nearest, with the mean alpha, rounded to nearest. Parts beyond the picture
// are transparent; a tile that would be wholly transparent is not written.
// Level 0 is a single tile.
//
// Rows arrive top to bottom in bands of any size. Each level keeps one band
// of 256 rows (its row of tiles); a full band is encoded, tile by tile, on
// all workers and halved into the band of the level below. Nothing else is
// kept: memory is about 2 x 256 rows of the picture, plus per worker 600 KiB.
#ifndef VORLITH_OUTPUT_TILE_PYRAMID_H
#define VORLITH_OUTPUT_TILE_PYRAMID_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TilePyramid {
public:
    static constexpr int kTileSide = 256;

    // The smallest Z with 256 * 2^Z >= the longer side (0 for sides <= 256);
    // needs width, height >= 1.
    static int maxZoomFor(int64_t width, int64_t height);

    // A pyramid of a width x height picture (both at least 1) written under
    // tilesDir, which is created with every missing directory above it, as
    // are its Z and Z/X directories. Nothing is allocated or written before
    // the first addRows.
    TilePyramid(std::string tilesDir, int64_t width, int64_t height);
    ~TilePyramid();
    TilePyramid(const TilePyramid&) = delete;
    TilePyramid& operator=(const TilePyramid&) = delete;

    int maxZoom() const { return maxZoom_; }

    // Takes the next count picture rows: row i (0 <= i < count) starts at
    // rows + i * stride and holds width RGBA pixels (4 bytes each, 8 bits per
    // channel, not premultiplied). Writes every tile these rows complete.
    // On failure prints one message naming the file or directory and the
    // reason ("Error opening 'DIR/3/1/0.png' for writing: REASON.", "Error
    // writing to 'DIR/3/1/0.png': No space left on device.", "Error creating
    // directory 'DIR/3/1': REASON.") and returns false; every later call
    // returns false too. More rows than the picture has is a failure.
    bool addRows(const uint8_t* rows, int64_t count, size_t stride);

    // Checks that every row was given (the last tiles are written by the
    // addRows call that gives the last row); false after any failure.
    bool finish();

    // Tiles written so far.
    int64_t tilesWritten() const { return tilesWritten_; }

private:
    struct Level {
        int64_t width = 0, height = 0;       // this level's picture
        int64_t across = 0;                  // tile columns
        std::vector<uint8_t> band;           // 256 rows of across tiles, zeros beyond the picture
        int64_t bandRow = 0;                 // level row of the band's first row
        int64_t filled = 0;                  // rows of the band given so far
        std::vector<uint8_t> columnDirMade;  // tilesDir/Z/X exists, per column
    };
    struct Worker;

    bool allocate();
    bool flushReadyBands();
    bool encodeBands(const std::vector<int>& ready);
    bool fail(const std::string& message);

    std::string dir_;
    int64_t width_, height_;
    int maxZoom_;
    int64_t received_ = 0;
    bool allocated_ = false;
    bool failed_ = false;
    int64_t tilesWritten_ = 0;
    std::vector<Level> levels_;                     // by zoom, 0 .. maxZoom
    std::vector<std::unique_ptr<Worker>> workers_;  // scratch of each worker thread
};

#endif
