// The image data of the single output file, compressed in parallel.
//
// libpng writes the signature, IHDR and the text chunk (PictureFile); the
// image data is written here, as one zlib stream cut into strips of rows.
// Each strip is filtered and deflated on its own, by whichever worker takes
// it: its deflate stream starts with the 32 KiB of filtered data that come
// before it as dictionary (so it compresses about as well as one stream
// would) and ends with a sync flush, the last one with the end of the
// stream, so the strips simply follow each other. The zlib header comes
// first, the Adler-32 of all the filtered data (combined from the strips')
// last. Every strip becomes one IDAT chunk, written in order.
#ifndef VORLITH_OUTPUT_PICTURE_STREAM_H
#define VORLITH_OUTPUT_PICTURE_STREAM_H

#include <zlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

// Filtered bytes a strip aims at (whole rows, at least one): larger strips
// for a picture in memory, smaller ones where rows are gathered first.
constexpr size_t kStripBytes = size_t(1) << 20;
constexpr size_t kGatheredStripBytes = size_t(256) << 10;

class PictureStream {
public:
    // Returns picture row i (4 bytes per pixel).
    using RowSource = std::function<const uint8_t*(int64_t row)>;

    // The image data of a width x height picture, written to file after its
    // header, in strips of about stripBytes filtered bytes.
    // REQUIRES: width, height > 0; file open for writing after the header.
    PictureStream(FILE* file, int32_t width, int32_t height, size_t stripBytes);

    // Returns the rows a strip reads before its first one: the rows of its
    // dictionary and the row above those.
    int32_t historyRows() const { return historyRows_ + 1; }
    // Returns the rows of one strip.
    int32_t stripRows() const { return stripRows_; }

    // Compresses and writes rows first .. first + count - 1, which follow the
    // rows written so far. row(i) gives picture row i, for those rows and
    // for the historyRows() rows before first. With progress set, prints the
    // progress line of every 25th row.
    // Returns false when a write failed or the rows do not follow on; the
    // stream then refuses any further rows.
    bool writeRows(int32_t first, int32_t count, const RowSource& row, bool progress);

    // Ends the file with IEND.
    // Returns false when not every row was written or the write failed.
    bool finish();

    // After writeRows or finish returned false: the system's reason when a
    // write to the file failed, else -1.
    int writeError() const { return writeError_ != 0 ? writeError_ : -1; }

private:
    // One strip's deflate output and the checksums that go with it.
    struct Strip {
        std::vector<uint8_t> data;  // deflate output
        uLong adler = 1;            // of the strip's filtered bytes
        uLong length = 0;           // filtered bytes
        uLong crc = 0;              // of "IDAT", the zlib header (first strip) and data
        bool ok = false;
    };
    struct Worker;

    void compressStrip(Worker& w, int32_t r0, int32_t r1, const RowSource& row, Strip& out) const;
    bool writeStrip(const Strip& s, int32_t r0, int32_t r1);

    FILE* file_;
    int32_t height_;
    size_t rowBytes_;
    int32_t stripRows_ = 1;
    int32_t historyRows_ = 1;
    int32_t written_ = 0;  // rows written so far
    bool ok_ = true;
    int writeError_ = 0;  // errno of the first failed write
    std::atomic<bool> failed_{false};
    uLong adler_ = 1;  // of all filtered data written so far
};

#endif
