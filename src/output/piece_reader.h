// Reading a disk-cache piece back, row by row: for the composition of the
// final picture, and for a new piece that starts from what the pieces
// before it left on the picture.
#ifndef VORLITH_OUTPUT_PIECE_READER_H
#define VORLITH_OUTPUT_PIECE_READER_H

#include <cstdint>
#include <cstdio>
#include <optional>

#include "output/disk_cache.h"
#include "output/png_io.h"

// The decoder of one cached piece; its file is closed when it goes.
class PieceReader {
public:
    PieceReader() = default;
    ~PieceReader();
    PieceReader(const PieceReader&) = delete;
    PieceReader& operator=(const PieceReader&) = delete;

    // Opens the file of piece and reads its header.
    // Returns false, after printing why, when the file cannot be opened or
    // read or does not hold the piece's picture as the cache wrote it.
    bool open(const PieceRecord& piece);

    // Reads the next row into row (4 bytes per pixel of the piece).
    // REQUIRES: open() succeeded.
    // Returns false when libpng reports an error.
    bool readRow(uint8_t* row) { return reader_->readRow(row); }

private:
    FILE* file_ = nullptr;
    std::optional<PngDecoder> reader_;
};

#endif
