// The tiles of -split: picture rows cut into square PNG tiles of six sizes,
// 4096 >> z pixels for z = 0 .. 5, named DIR/x<column>y<row>z<z>.png.
#ifndef VORLITH_OUTPUT_TILE_WRITER_H
#define VORLITH_OUTPUT_TILE_WRITER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Returns whether name is a tile file's name: x<column>y<row>z<level>.png,
// each number a run of decimal digits, as the tile writer names its files.
bool isTileFileName(const std::string& name);

// Returns the width in pixels of the tile writer's row for a picture
// width pixels wide: a multiple of 4096 that holds the picture row.
int64_t tileRowWidth(int64_t width);

// Returns the rows per band when rows of rowBytes bytes are gathered for
// the tile writer: a power of two up to 128, at most 4 MiB of rows (unless
// one row is larger).
int32_t tileBandRows(size_t rowBytes);

// Cuts picture rows into square tiles of six sizes, one open tile per tile
// column and size at a time. Rows come in bands that lie within one block of
// 128 rows (the smallest tile side), so tiles begin and end only between
// bands; within a band every open tile is encoded by one worker, the tiles
// side by side. When something fails, the failure that comes first in the
// order of a row-by-row writer (row, then level, then column) is reported.
class TileWriter {
public:
    // Returns picture row i (4 bytes per pixel).
    using RowSource = std::function<const uint8_t*(int64_t row)>;

    // The tiles of a width x height picture, written into directory and
    // named in messages as if in shownAs (null: directory), the directory
    // they are meant for when directory only stages them.
    // REQUIRES: directory and shownAs stay valid while the writer lives.
    TileWriter(const char* directory, int32_t width, int32_t height, const char* shownAs = nullptr);
    // Closes every tile still open (after a failure), leaving it unfinished.
    ~TileWriter();
    TileWriter(const TileWriter&) = delete;
    TileWriter& operator=(const TileWriter&) = delete;

    // Takes the writer's memory.
    // Returns false, after printing why, when there is not enough memory.
    bool setup();

    // Writes picture rows first .. first + count - 1 (the picture's width in
    // pixels each, from row(i)); they follow the rows written so far and lie
    // in one block of 128 rows.
    // REQUIRES: setup() succeeded.
    // Returns false, after printing the first failure, when a tile could not
    // be opened or written.
    bool writeRows(int32_t first, int32_t count, const RowSource& row);

    // Pads the last row of tiles with transparent rows and completes every
    // tile.
    // Returns false, after printing every tile that failed by level and
    // column, when any did.
    bool finish();

private:
    struct Tile;
    struct SlotId {
        int z;
        int64_t k;
    };
    struct Failure {
        bool failed = false;
        uint64_t key = 0;
        std::string message;
    };

    static int side(int z) { return 4096 >> z; }
    static uint64_t key(int64_t row, int phase, int z, int64_t k);
    void fail(Failure& f, int64_t row, int phase, int z, int64_t k);
    void writeTileRows(size_t slot, int32_t first, int32_t count, const RowSource& row,
                       std::vector<uint8_t>& padded, Failure& f);
    bool openTile(std::unique_ptr<Tile>& slot, int64_t column, int tileRow, int z, std::string& message);
    bool closeTile(std::unique_ptr<Tile>& slot, int z, std::string& message);

    const char* directory_;
    const char* shownAs_;
    int32_t width_;
    int32_t height_;
    int64_t rowWidth_ = 0;
    std::unique_ptr<uint8_t[]> zeros_;  // a transparent row of the largest tile
    // The open tile of every tile column of every level (null: none).
    std::unique_ptr<std::unique_ptr<Tile>[]> slots_[6];
    int64_t slotCount_[6] = {};
    std::vector<SlotId> used_;                    // slots that can hold a tile, level by level
    std::atomic<uint64_t> earliest_{UINT64_MAX};  // earliest failure of the band so far
};

#endif
