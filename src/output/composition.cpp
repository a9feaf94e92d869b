#include "output/composition.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/interrupt.h"
#include "base/progress.h"
#include "base/workers.h"
#include "output/canvas.h"
#include "output/disk_cache.h"
#include "output/picture_file.h"
#include "output/picture_output.h"
#include "output/picture_stream.h"
#include "output/piece_reader.h"
#include "output/tile_pyramid.h"
#include "output/tile_writer.h"

namespace {

// One composition: the writer the rows go to (and the web map's tiles, when
// there are any), the batch the composed rows gather in (a band for the
// tile writer, or some strips for the file's stream after the rows the
// stream reads before its next strip), the pieces in the order of their
// first rows and the pieces being read.
class Composition {
public:
    // Rows go to the tiles of target, or with a null target to the single
    // file.
    explicit Composition(const TileTarget& target)
        : tileTarget_(target),
          width_(g_Canvas.width()),
          height_(g_Canvas.height()),
          rowBytes_(static_cast<size_t>(g_Canvas.rowBytes())) {}

    // Returns whether every row was composed and written.
    bool run();

private:
    bool setUp();
    bool composeRow(int32_t i, uint8_t* row);
    bool writeBatch(int32_t count);
    uint8_t* batchRow(int64_t i) {
        return batch_.get() + static_cast<size_t>(kept_ + i - first_) * rowBytes_;
    }

    TileTarget tileTarget_;
    int32_t width_;
    int32_t height_;
    size_t rowBytes_;
    std::optional<TileWriter> tiles_;
    std::optional<PictureStream> stream_;
    std::unique_ptr<uint8_t[]> batch_;
    // A piece that covers the current row: its number in the cache's list
    // and its decoder (null until its first row is composed).
    struct OpenPiece {
        size_t k;
        std::unique_ptr<PieceReader> decoder;
    };
    std::vector<size_t> byFirstRow_;  // numbers of the pieces with rows, by first row, then as drawn
    size_t nextFirst_ = 0;            // first of byFirstRow_ not yet among the open pieces
    std::vector<OpenPiece> open_;     // the pieces that cover the current row, as drawn
    int32_t batchRows_ = 0;
    int32_t history_ = 0;
    int32_t first_ = 0;  // picture row at the start of the batch
    int32_t kept_ = 0;   // rows before it still held, for the stream
};

bool Composition::run() {
    if (!setUp()) return false;
    for (int32_t i = 0; i < height_; ++i) {
        if (i % 100 == 0) printProgress(i, height_);
        if (i == height_ / 2) pauseForTestAt("composing");
        if (!composeRow(i, batchRow(i))) return false;
        const int32_t count = i + 1 - first_;
        if (count < batchRows_ && i + 1 < height_) continue;
        if (!writeBatch(count)) return false;
        first_ = i + 1;
    }
    const bool ok = tiles_ ? tiles_->finish() : !stream_ || g_PictureFile.finish(*stream_);
    if (!ok) return false;
    printProgress(10, 10);
    return true;
}

// Sets up the writer and the memory.
// Returns false, after printing why, when either fails.
bool Composition::setUp() {
    if (tileTarget_.directory != nullptr) {
        puts("Composing final png files...");
        tiles_.emplace(tileTarget_.directory, width_, height_, tileTarget_.shownAs);
        if (!tiles_->setup()) return false;
        batchRows_ = tileBandRows(rowBytes_);
    } else if (webMapTiles() != nullptr && !g_PictureFile.isStarted()) {
        // The web map alone: its tiles take the rows in bands.
        puts("Composing final png files...");
        batchRows_ = tileBandRows(rowBytes_);
    } else {
        puts("Composing final png file...");
        if (!g_PictureFile.isStarted()) {
            puts("composeFinalImage() called in bad state.");
            return false;
        }
        stream_.emplace(g_PictureFile.file(), width_, height_, kGatheredStripBytes);
        // Two strips per worker, but not more than 4 MiB of rows.
        history_ = stream_->historyRows();
        const int64_t stripBytes = int64_t(stream_->stripRows()) * int64_t(rowBytes_);
        const int64_t strips = std::max<int64_t>(
            1, std::min<int64_t>(2 * int64_t(workerCount()), (int64_t(4) << 20) / stripBytes));
        batchRows_ =
            static_cast<int32_t>(std::min<int64_t>(strips * stream_->stripRows(), std::max(height_, 1)));
    }
    const size_t batchBytes = static_cast<size_t>(history_ + batchRows_) * rowBytes_;
    batch_.reset(new (std::nothrow) uint8_t[batchBytes > 0 ? batchBytes : 1]);
    if (batch_ == nullptr) {
        printf("Error: not enough memory for a %dx%d picture.\n", width_, height_);
        return false;
    }
    // The pieces are indexed by their first rows once, so that a row looks
    // only at the pieces that cover it.
    const std::vector<PieceRecord>& pieces = g_PieceCache.pieces();
    for (size_t k = 0; k < pieces.size(); ++k)
        if (pieces[k].height > 0) byFirstRow_.push_back(k);
    std::stable_sort(byFirstRow_.begin(), byFirstRow_.end(),
                     [&](size_t a, size_t b) { return pieces[a].y < pieces[b].y; });
    return true;
}

// Composes picture row i into row: every piece that covers it, in the order
// drawn, replaces what the ones before left (each piece was drawn onto what
// the pieces before it left in its rectangle, so its pixels are the
// picture's as far as it goes). A piece's decoder is opened at its first
// row; its file is removed after its last.
// REQUIRES: rows 0 .. i - 1 were composed, in order.
// Returns false, after printing why, when a piece cannot be read.
bool Composition::composeRow(int32_t i, uint8_t* row) {
    memset(row, 0, rowBytes_);
    std::vector<PieceRecord>& pieces = g_PieceCache.pieces();
    // The pieces whose first row this is join the open ones, in the order
    // drawn. A piece above the picture's first row never covers one.
    for (; nextFirst_ < byFirstRow_.size() && pieces[byFirstRow_[nextFirst_]].y <= i; ++nextFirst_) {
        const size_t k = byFirstRow_[nextFirst_];
        if (pieces[k].y < i) continue;
        const auto at = std::upper_bound(open_.begin(), open_.end(), k,
                                         [](size_t key, const OpenPiece& p) { return key < p.k; });
        open_.insert(at, OpenPiece{k, nullptr});
    }
    size_t kept = 0;
    for (size_t n = 0; n < open_.size(); ++n) {
        PieceRecord& piece = pieces[open_[n].k];
        std::unique_ptr<PieceReader>& decoder = open_[n].decoder;
        if (decoder == nullptr) {
            decoder.reset(new PieceReader());
            if (!decoder->open(piece)) return false;
        }
        // Pieces are clipped to the picture, so the row holds the piece's.
        if (!decoder->readRow(row + static_cast<size_t>(piece.x) * 4)) {
            printf("Error reading data from temporary image %s\n", piece.path.c_str());
            return false;
        }
        if (--piece.height == 0) {
            decoder.reset();
            g_PieceCache.removeFile(piece);
            continue;
        }
        if (kept != n) open_[kept] = std::move(open_[n]);
        ++kept;
    }
    open_.resize(kept);
    return true;
}

// Writes the count rows of the batch; for the stream, keeps the last rows
// as the history of the next batch.
// Returns false, after printing why, when the writing fails.
bool Composition::writeBatch(int32_t count) {
    const auto rowOfBatch = [this](int64_t i) -> const uint8_t* { return batchRow(i); };
    if (tiles_ && !tiles_->writeRows(first_, count, rowOfBatch)) return false;
    if (stream_ && !stream_->writeRows(first_, count, rowOfBatch, false)) {
        g_PictureFile.reportWriteError(stream_->writeError());
        return false;
    }
    // The batch's rows lie one after the other.
    TilePyramid* webTiles = webMapTiles();
    if (webTiles != nullptr && !webTiles->addRows(batchRow(first_), count, rowBytes_)) return false;
    if (!stream_) return true;
    const int32_t keep = std::min(history_, kept_ + count);
    memmove(batch_.get(), batch_.get() + static_cast<size_t>(kept_ + count - keep) * rowBytes_,
            static_cast<size_t>(keep) * rowBytes_);
    kept_ = keep;
    return true;
}

}  // namespace

bool composeFinalImage() {
    Composition composition(tileTarget());
    if (composition.run()) return true;
    // The file stays incomplete; the pieces not read yet stay registered
    // for the failed run's cleanup, which removes them with the file.
    g_PictureFile.giveUp();
    return false;
}
