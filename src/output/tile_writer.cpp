#include "output/tile_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include "base/cleanup.h"
#include "base/workers.h"
#include "output/png_io.h"

// One tile being written: its file, its encoder, the rows written so far
// and its name for messages. A tile dropped before closeTile (after a
// failure) has its file closed unfinished.
struct TileWriter::Tile {
    FILE* file = nullptr;
    std::optional<PngEncoder> png;
    int rows = 0;
    std::string name;
    Tile() = default;
    ~Tile() {
        png.reset();
        if (file != nullptr) fclose(file);
    }
    Tile(const Tile&) = delete;
    Tile& operator=(const Tile&) = delete;
};

namespace {

// The message of a failed write to the tile named name: the line that
// names it and, when error is the system's reason (> 0), "NAME: REASON".
std::string writeFailure(const std::string& name, int error) {
    std::string message = "Error writing to '" + name + "'.\n";
    if (error > 0) message += name + ": " + strerror(error) + "\n";
    return message;
}

}  // namespace

bool isTileFileName(const std::string& name) {
    // x, digits, y, digits, z, digits, then ".png" and nothing more.
    size_t i = 0;
    for (const char letter : {'x', 'y', 'z'}) {
        if (i >= name.size() || name[i] != letter) return false;
        const size_t digits = ++i;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
        if (i == digits) return false;
    }
    return name.compare(i, std::string::npos, ".png") == 0;
}

int64_t tileRowWidth(int64_t width) {
    int64_t w = ((width - 5) / 4096 + 1) * 4096;
    if (w < width) w = (width + 4095) / 4096 * 4096;
    return w;
}

int32_t tileBandRows(size_t rowBytes) {
    int32_t rows = 128;
    while (rows > 1 && static_cast<size_t>(rows) * rowBytes > (size_t(4) << 20)) rows /= 2;
    return rows;
}

TileWriter::TileWriter(const char* directory, int32_t width, int32_t height, const char* shownAs)
    : directory_(directory),
      shownAs_(shownAs != nullptr ? shownAs : directory),
      width_(width),
      height_(height) {}

TileWriter::~TileWriter() = default;

bool TileWriter::setup() {
    rowWidth_ = tileRowWidth(width_);
    zeros_.reset(new (std::nothrow) uint8_t[4096 * 4]());
    bool ok = zeros_ != nullptr;
    for (int z = 0; ok && z < 6; ++z) {
        slotCount_[z] = rowWidth_ / side(z);
        slots_[z].reset(new (std::nothrow) std::unique_ptr<Tile>[slotCount_[z]]());
        if (slots_[z] == nullptr) ok = false;
        // Only tile columns that start on the picture ever hold a tile.
        for (int64_t k = 0; ok && k < slotCount_[z] && k * side(z) < width_; ++k) used_.push_back({z, k});
    }
    if (!ok) printf("Error: not enough memory to write %dx%d tiles.\n", width_, height_);
    return ok;
}

bool TileWriter::writeRows(int32_t first, int32_t count, const RowSource& row) {
    if (count <= 0) return true;
    earliest_.store(UINT64_MAX);
    std::vector<Failure> failures(used_.size());
    std::vector<std::vector<uint8_t>> padded(workersFor(used_.size()));
    parallelForOrdered(
        used_.size(),
        [&](size_t t, unsigned w) { writeTileRows(t, first, count, row, padded[w], failures[t]); }, nullptr);
    const Failure* earliest = nullptr;
    for (const Failure& f : failures)
        if (f.failed && (earliest == nullptr || f.key < earliest->key)) earliest = &f;
    if (earliest == nullptr) return true;
    fputs(earliest->message.c_str(), stdout);
    return false;
}

bool TileWriter::finish() {
    std::vector<Failure> failures(used_.size());
    parallelFor(used_.size(), [&](size_t t) {
        std::unique_ptr<Tile>& slot = slots_[used_[t].z][used_[t].k];
        if (slot != nullptr && !closeTile(slot, used_[t].z, failures[t].message)) failures[t].failed = true;
    });
    bool ok = true;
    for (const Failure& f : failures) {
        if (!f.failed) continue;
        fputs(f.message.c_str(), stdout);
        ok = false;
    }
    return ok;
}

// Place of an event in the order of a row-by-row writer: at a row, first
// the tiles closed and opened there (phase 0), then the row written to
// every open tile (phase 1); level by level, column by column.
uint64_t TileWriter::key(int64_t row, int phase, int z, int64_t k) {
    return (static_cast<uint64_t>(row) << 32) | (static_cast<uint64_t>(phase) << 30) |
           (static_cast<uint64_t>(z) << 26) | static_cast<uint64_t>(k);
}

// Records a failure at its place and lowers the band's earliest failure to
// it, so that the workers stop writing rows that come later.
void TileWriter::fail(Failure& f, int64_t row, int phase, int z, int64_t k) {
    f.failed = true;
    f.key = key(row, phase, z, k);
    uint64_t seen = earliest_.load();
    while (f.key < seen && !earliest_.compare_exchange_weak(seen, f.key)) {
    }
}

// The band's rows of the tile column used_[slotIndex] (one worker's task):
// the tile that ends above the band is closed and the one that begins at it
// opened, then the rows are written; padded is the worker's row buffer.
void TileWriter::writeTileRows(size_t slotIndex, int32_t first, int32_t count, const RowSource& row,
                               std::vector<uint8_t>& padded, Failure& f) {
    const int z = used_[slotIndex].z;
    const int64_t k = used_[slotIndex].k;
    std::unique_ptr<Tile>& slot = slots_[z][k];
    if (first % side(z) == 0) {
        if (slot != nullptr && !closeTile(slot, z, f.message)) return fail(f, first, 0, z, k);
        if (!openTile(slot, k, first / side(z), z, f.message)) return fail(f, first, 0, z, k);
    }
    if (slot == nullptr) return;
    // The part of the row this tile covers; a tile that reaches past
    // the picture's right edge gets zeros there.
    const int64_t x0 = k * side(z);
    const int64_t width = std::min<int64_t>(side(z), width_ - x0);
    if (width < side(z)) {
        // The worker's row buffer, cleared beyond this tile's part of the picture.
        padded.resize(static_cast<size_t>(side(z)) * 4);
        memset(padded.data() + width * 4, 0, static_cast<size_t>(side(z) - width) * 4);
    }
    for (int32_t i = first; i < first + count; ++i) {
        if (key(i, 1, z, k) > earliest_.load(std::memory_order_relaxed)) return;
        const uint8_t* src = row(i) + x0 * 4;
        if (width < side(z)) {
            memcpy(padded.data(), src, static_cast<size_t>(width) * 4);
            src = padded.data();
        }
        errno = 0;  // a failed write sets it
        if (!slot->png->writeRow(src)) {
            f.message = writeFailure(slot->name, errno);
            return fail(f, i, 1, z, k);
        }
        ++slot->rows;
    }
}

// Opens tile (column, tileRow) of level z into slot and writes its header.
// Returns false with the message to print when that fails; a tile whose
// file could be opened stays in slot, to be closed with the writer.
bool TileWriter::openTile(std::unique_ptr<Tile>& slot, int64_t column, int tileRow, int z,
                          std::string& message) {
    char name[40];
    snprintf(name, sizeof(name), "x%dy%dz%d.png", static_cast<int>(column), tileRow, z);
    FILE* file;
    {
        // The directory may be a registered staging directory that an
        // interrupt removes: no file appears in it while that happens.
        cleanup::Guard guard(cleanup::lock());
        file = fopen((std::string(directory_) + "/" + name).c_str(), "wb");
    }
    if (file == nullptr) {
        message = "Error opening file!\n";
        return false;
    }
    slot.reset(new Tile());
    Tile& tile = *slot;
    tile.file = file;
    tile.name = std::string(shownAs_) + "/" + name;
    tile.png.emplace();
    if (!tile.png->hasStruct()) {
        message = "Error creating png write struct!\n";
        return false;
    }
    if (!tile.png->ready()) {
        message = "Error creating png info struct!\n";
        return false;
    }
    errno = 0;  // a failed write sets it
    if (!tile.png->writeHeader(tile.file, side(z), side(z), false, kPictureCompressionLevel)) {
        message = writeFailure(tile.name, errno);
        return false;
    }
    return true;
}

// Completes the tile in slot (padding it to its full height), closes its
// file and empties the slot.
// Returns false with the message to print when a write failed.
bool TileWriter::closeTile(std::unique_ptr<Tile>& slot, int z, std::string& message) {
    Tile& tile = *slot;
    bool ok = true;
    errno = 0;  // a failed write sets it
    while (ok && tile.rows < side(z)) {
        ok = tile.png->writeRow(zeros_.get());
        ++tile.rows;
    }
    if (ok) ok = tile.png->writeEnd();
    int error = ok ? 0 : errno;
    tile.png.reset();
    if (ferror(tile.file)) ok = false;
    if (fclose(tile.file) != 0) {
        if (ok || error == 0) error = errno;
        ok = false;
    }
    tile.file = nullptr;
    if (!ok) message = writeFailure(tile.name, error);
    slot.reset();
    return ok;
}
