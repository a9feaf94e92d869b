#include "output/tile_pyramid.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "base/workers.h"
#include "output/output_files.h"
#include "output/png_io.h"

namespace {

constexpr int kSide = TilePyramid::kTileSide;
constexpr size_t kRowBytes = size_t(kSide) * 4;
// Output rows per task when a band is halved.
constexpr int64_t kHalvingRows = 16;

// One pixel of the level below from the 2 x 2 pixels a, b (upper row) and
// c, d (lower row): colour weighted by alpha, alpha the mean, both rounded
// to nearest (halves up).
inline void halvePixel(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d, uint8_t* out) {
    const uint32_t alpha = uint32_t(a[3]) + b[3] + c[3] + d[3];
    if (alpha == 0) {
        memset(out, 0, 4);
        return;
    }
    for (int k = 0; k < 3; ++k) {
        const uint32_t sum =
            uint32_t(a[k]) * a[3] + uint32_t(b[k]) * b[3] + uint32_t(c[k]) * c[3] + uint32_t(d[k]) * d[3];
        out[k] = uint8_t((2 * sum + alpha) / (2 * alpha));
    }
    out[3] = uint8_t((alpha + 2) / 4);
}

// Output rows first .. last - 1 of the halving of a band (rowBytes per row,
// an even number of pixels) into the band below, starting at row outRow0.
void halveRows(const uint8_t* src, size_t srcRowBytes, uint8_t* dst, size_t dstRowBytes, int64_t outRow0,
               int64_t first, int64_t last, int64_t outWidth) {
    for (int64_t y = first; y < last; ++y) {
        const uint8_t* up = src + size_t(2 * y) * srcRowBytes;
        const uint8_t* down = up + srcRowBytes;
        uint8_t* out = dst + size_t(outRow0 + y) * dstRowBytes;
        for (int64_t x = 0; x < outWidth; ++x)
            halvePixel(up + 8 * x, up + 8 * x + 4, down + 8 * x, down + 8 * x + 4, out + 4 * x);
    }
}

// Whether any of the tile's pixels has alpha > 0.
bool tileHasPixels(const uint8_t* tile, size_t stride) {
    for (int y = 0; y < kSide; ++y) {
        const uint8_t* row = tile + size_t(y) * stride;
        for (int x = 0; x < kSide; ++x)
            if (row[4 * x + 3] != 0) return true;
    }
    return false;
}

// A PNG chunk: length, type, data, CRC of type and data.
void appendChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
    uint8_t head[8];
    putBigEndian32(head, uint32_t(size));
    memcpy(head + 4, type, 4);
    out.insert(out.end(), head, head + 8);
    out.insert(out.end(), data, data + size);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    // crc32 with no buffer gives its initial value instead of crc.
    if (size > 0) crc = crc32(crc, data, uInt(size));
    uint8_t tail[4];
    putBigEndian32(tail, uint32_t(crc));
    out.insert(out.end(), tail, tail + 4);
}

}  // namespace

// What one worker thread keeps between tiles: the filtered rows, the
// deflate stream and the file being assembled.
struct TilePyramid::Worker {
    z_stream zs;
    bool ready = false;
    std::vector<uint8_t> filtered = std::vector<uint8_t>(size_t(kSide) * (kRowBytes + 1));
    std::vector<uint8_t> deflated;
    std::vector<uint8_t> file;
    Worker() {
        memset(&zs, 0, sizeof zs);
        ready = deflateInit(&zs, kPictureCompressionLevel) == Z_OK;
        if (ready) deflated.resize(deflateBound(&zs, uLong(filtered.size())));
    }
    ~Worker() {
        if (ready) deflateEnd(&zs);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // The tile (kSide rows of stride bytes) as a PNG file in file.
    bool encode(const uint8_t* tile, size_t stride) {
        // Rows stored unfiltered (filter type 0), as in the program's other
        // output: on maps that compresses well and is fast.
        for (int y = 0; y < kSide; ++y) {
            uint8_t* out = filtered.data() + size_t(y) * (kRowBytes + 1);
            out[0] = 0;
            memcpy(out + 1, tile + size_t(y) * stride, kRowBytes);
        }
        if (!ready || deflateReset(&zs) != Z_OK) return false;
        zs.next_in = filtered.data();
        zs.avail_in = uInt(filtered.size());
        zs.next_out = deflated.data();
        zs.avail_out = uInt(deflated.size());
        if (deflate(&zs, Z_FINISH) != Z_STREAM_END) return false;
        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        uint8_t ihdr[13];
        putBigEndian32(ihdr, kSide);
        putBigEndian32(ihdr + 4, kSide);
        ihdr[8] = 8;   // bits per channel
        ihdr[9] = 6;   // RGBA
        ihdr[10] = 0;  // deflate
        ihdr[11] = 0;  // adaptive filtering
        ihdr[12] = 0;  // not interlaced
        file.assign(signature, signature + 8);
        appendChunk(file, "IHDR", ihdr, sizeof ihdr);
        appendChunk(file, "IDAT", deflated.data(), size_t(zs.total_out));
        appendChunk(file, "IEND", nullptr, 0);
        return true;
    }
};

int TilePyramid::maxZoomFor(int64_t width, int64_t height) {
    const int64_t side = std::max(width, height);
    int z = 0;
    while (z < 62 && (int64_t(kSide) << z) < side) ++z;
    return z;
}

TilePyramid::TilePyramid(std::string tilesDir, int64_t width, int64_t height)
    : dir_(std::move(tilesDir)), width_(width), height_(height), maxZoom_(maxZoomFor(width, height)) {}

TilePyramid::~TilePyramid() = default;

bool TilePyramid::fail(const std::string& message) {
    fputs(message.c_str(), stdout);
    failed_ = true;
    return false;
}

bool TilePyramid::allocate() {
    if (width_ < 1 || height_ < 1)
        return fail("Error: cannot make tiles of a " + std::to_string(width_) + "x" +
                    std::to_string(height_) + " picture.\n");
    std::string message;
    if (!makeDirectories(dir_, message)) return fail(message);
    try {
        levels_.resize(size_t(maxZoom_) + 1);
        int64_t w = width_, h = height_;
        for (int z = maxZoom_; z >= 0; --z) {
            Level& l = levels_[size_t(z)];
            l.width = w;
            l.height = h;
            l.across = (w + kSide - 1) / kSide;
            l.band.assign(size_t(l.across) * kRowBytes * kSide, 0);
            l.columnDirMade.assign(size_t(l.across), 0);
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
    } catch (const std::bad_alloc&) {
        levels_.clear();
        return fail("Error: not enough memory to make the tiles of a " + std::to_string(width_) + "x" +
                    std::to_string(height_) + " picture.\n");
    }
    allocated_ = true;
    return true;
}

bool TilePyramid::addRows(const uint8_t* rows, int64_t count, size_t stride) {
    if (failed_) return false;
    if (count < 0 || count > height_ - received_)
        return fail("Error: " + std::to_string(received_ + count) + " rows given for a picture of " +
                    std::to_string(height_) + " rows.\n");
    if (!allocated_ && !allocate()) return false;
    Level& top = levels_.back();
    const size_t rowBytes = top.across * kRowBytes;
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min<int64_t>(count - done, kSide - top.filled);
        for (int64_t i = 0; i < n; ++i)
            memcpy(top.band.data() + size_t(top.filled + i) * rowBytes, rows + size_t(done + i) * stride,
                   size_t(width_) * 4);
        top.filled += n;
        done += n;
        received_ += n;
        if (!flushReadyBands()) return false;
    }
    return true;
}

// Halves every band that is complete (all 256 rows, or the level's last
// rows) into the level below, from the top level down, then encodes them
// all at once and starts their next bands.
bool TilePyramid::flushReadyBands() {
    std::vector<int> ready;
    for (int z = maxZoom_; z >= 0; --z) {
        Level& l = levels_[size_t(z)];
        if (l.filled < kSide && l.bandRow + l.filled < l.height) break;
        const size_t rowBytes = l.across * kRowBytes;
        // The last band of a level: the rows below the picture are empty.
        std::fill(l.band.begin() + size_t(l.filled) * rowBytes, l.band.end(), 0);
        ready.push_back(z);
        if (z == 0) break;
        Level& below = levels_[size_t(z) - 1];
        const int64_t outRows = (l.filled + 1) / 2;
        const size_t belowRowBytes = below.across * kRowBytes;
        const size_t tasks = size_t((outRows + kHalvingRows - 1) / kHalvingRows);
        parallelFor(tasks, [&](size_t t) {
            const int64_t first = int64_t(t) * kHalvingRows;
            halveRows(l.band.data(), rowBytes, below.band.data(), belowRowBytes, below.filled, first,
                      std::min(outRows, first + kHalvingRows), below.width);
        });
        below.filled += outRows;
    }
    if (ready.empty()) return true;
    if (!encodeBands(ready)) return false;
    for (int z : ready) {
        levels_[size_t(z)].bandRow += kSide;
        levels_[size_t(z)].filled = 0;
    }
    return true;
}

// Writes the tiles of the given levels' bands on all workers. A failure
// stops the tiles not yet started; of the tiles that failed, the first in
// the order of the list (level, then column) is reported.
bool TilePyramid::encodeBands(const std::vector<int>& ready) {
    struct Task {
        int z;
        int64_t column;
    };
    std::vector<Task> tasks;
    for (int z : ready)
        for (int64_t k = 0; k < levels_[size_t(z)].across; ++k) tasks.push_back({z, k});
    try {
        while (workers_.size() < workersFor(tasks.size())) workers_.emplace_back(new Worker());
    } catch (const std::bad_alloc&) {
        return fail("Error: not enough memory to compress the tiles.\n");
    }
    std::vector<std::string> failures(tasks.size());
    std::vector<uint8_t> written(tasks.size(), 0);
    std::atomic<bool> failed{false};
    parallelForOrdered(
        tasks.size(),
        [&](size_t i, unsigned w) {
            if (failed.load(std::memory_order_relaxed)) return;
            Level& l = levels_[size_t(tasks[i].z)];
            const int64_t k = tasks[i].column;
            const size_t stride = l.across * kRowBytes;
            const uint8_t* tile = l.band.data() + size_t(k) * kRowBytes;
            if (!tileHasPixels(tile, stride)) return;
            const std::string levelDir = dir_ + "/" + std::to_string(tasks[i].z);
            const std::string columnDir = levelDir + "/" + std::to_string(k);
            const std::string path = columnDir + "/" + std::to_string(l.bandRow / kSide) + ".png";
            bool ok = true;
            if (!l.columnDirMade[size_t(k)]) {
                ok = makeDirectories(columnDir, failures[i]);
                l.columnDirMade[size_t(k)] = ok;
            }
            if (ok && !workers_[w]->encode(tile, stride)) {
                failures[i] = "Error: could not compress '" + path + "'.\n";
                ok = false;
            }
            if (ok)
                ok = writeWholeFile(path, workers_[w]->file.data(), workers_[w]->file.size(), failures[i]);
            written[i] = ok;
            if (!ok) failed.store(true, std::memory_order_relaxed);
        },
        nullptr);
    for (size_t i = 0; i < tasks.size(); ++i) tilesWritten_ += written[i];
    for (const std::string& f : failures)
        if (!f.empty()) return fail(f);
    return true;
}

bool TilePyramid::finish() {
    if (failed_) return false;
    if (received_ != height_)
        return fail("Error: only " + std::to_string(received_) + " of the picture's " +
                    std::to_string(height_) + " rows were given for the tiles.\n");
    return true;
}
