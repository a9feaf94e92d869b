/*
 * Turns rows of 4-byte pixels into the IDAT chunks of a PNG, compressing strips of rows in
 * parallel yet producing one continuous zlib stream. writeRows cuts its rows into strips; workers
 * filter and deflate them independently in compressStrip, and writeStrip puts them out in order,
 * with the zlib header before the first and the Adler-32 checksum behind the last. Calls to
 * writeRows must follow on from each other from row 0 to the picture's height; only then does
 * finish() write the end chunk.
 */
#include "output/picture_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/progress.h"
#include "base/workers.h"
#include "output/png_io.h"

namespace {

// The deflate window, and the dictionary handed to each strip.
constexpr size_t kWindowBytes = 32768;

// The zlib header for a 32 KiB window at the picture's level, as zlib
// writes it.
void zlibHeader(uint8_t* out) {
    const unsigned levelFlags = kPictureCompressionLevel < 2    ? 0
                                : kPictureCompressionLevel < 6  ? 1
                                : kPictureCompressionLevel == 6 ? 2
                                                                : 3;
    unsigned header = ((Z_DEFLATED + ((15 - 8) << 4)) << 8) | (levelFlags << 6);
    // zlib wants the two bytes, read as one big-endian number, to be a multiple of 31. With level
    // flags 2 the number is 0x7880, which leaves 3, so 28 is added and the bytes become 0x78 0x9C.
    header += 31 - header % 31;
    out[0] = static_cast<uint8_t>(header >> 8);
    out[1] = static_cast<uint8_t>(header);
}

}  // namespace

// What one thread keeps between strips.
struct PictureStream::Worker {
    z_stream zs;
    bool ready;
    std::vector<uint8_t> filtered;  // dictionary rows, then the strip's rows
    std::vector<uint8_t> deflated;  // deflate output, copied out at its size
    Worker(size_t rowBytes, int32_t rows) : filtered((rowBytes + 1) * static_cast<size_t>(rows)) {
        memset(&zs, 0, sizeof(zs));
        // Negative window bits give raw deflate data: the zlib header and checksum belong to the
        // whole stream, not to each strip.
        ready = deflateInit2(&zs, kPictureCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Worker() {
        if (ready) deflateEnd(&zs);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
};

PictureStream::PictureStream(FILE* file, int32_t width, int32_t height, size_t stripBytes)
    : file_(file), height_(height), rowBytes_(static_cast<size_t>(width) * 4) {
    const size_t filtered = rowBytes_ + 1;
    stripRows_ = static_cast<int32_t>(std::max<size_t>(1, stripBytes / filtered));
    // Rounded up, so that the rows cover a full window. At a width of 1000 a filtered row has 4001
    // bytes, and 9 rows give 36009.
    historyRows_ = static_cast<int32_t>((kWindowBytes + filtered - 1) / filtered);
}

bool PictureStream::writeRows(int32_t first, int32_t count, const RowSource& row, bool progress) {
    // A call out of sequence or past the last row fails the stream for good, since ok_ is not set
    // back here.
    if (!ok_ || first != written_ || count < 0 || int64_t(first) + count > height_) return ok_ = false;
    const size_t strips = (static_cast<size_t>(count) + stripRows_ - 1) / stripRows_;
    std::vector<Strip> out(strips);
    std::vector<std::unique_ptr<Worker>> workers(workersFor(strips));
    // Workers run at most this many strips ahead of the writing.
    const size_t window = 2 * static_cast<size_t>(workers.size());
    parallelForOrdered(
        strips,
        [&](size_t s, unsigned w) {
            // After a failed write the remaining strips would be thrown away, so compressing them
            // is skipped.
            if (failed_.load(std::memory_order_relaxed)) return;
            if (!workers[w]) workers[w].reset(new Worker(rowBytes_, stripRows_ + historyRows_));
            const int32_t r0 = first + static_cast<int32_t>(s) * stripRows_;
            const int32_t r1 = std::min(first + count, r0 + stripRows_);
            compressStrip(*workers[w], r0, r1, row, out[s]);
        },
        [&](size_t s) {
            const int32_t r0 = first + static_cast<int32_t>(s) * stripRows_;
            const int32_t r1 = std::min(first + count, r0 + stripRows_);
            if (progress) {
                for (int32_t i = r0; i < r1; ++i)
                    if (i % 25 == 0) printProgress(static_cast<unsigned>(i), static_cast<unsigned>(height_));
            }
            if (ok_ && !writeStrip(out[s], r0, r1)) {
                ok_ = false;
                failed_.store(true, std::memory_order_relaxed);
            }
            out[s] = Strip();  // frees the strip's data once it is written
        },
        window);
    if (ok_) written_ = first + count;
    return ok_;
}

bool PictureStream::finish() {
    if (!ok_ || written_ != height_) return false;
    static const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    ok_ = fwrite(iend, 1, sizeof(iend), file_) == sizeof(iend);
    if (!ok_) writeError_ = errno;
    return ok_;
}

// Filters and deflates rows r0 .. r1 - 1 into out, with the rows before r0
// as dictionary; out.ok stays false when zlib fails.
void PictureStream::compressStrip(Worker& w, int32_t r0, int32_t r1, const RowSource& row, Strip& out) const {
    const size_t filtered = rowBytes_ + 1;
    // The history rows are fetched again from the source, so row() is called more than once for
    // the same row and from several threads. The first strip has no history.
    const int32_t h0 = std::max(0, r0 - historyRows_);
    uint8_t* buffer = w.filtered.data();
    // Rows are stored unfiltered (filter type 0): on maps, with their
    // large flat and transparent areas, that gives smaller files than
    // the adaptive filters and is faster to write and to view.
    for (int32_t i = h0; i < r1; ++i) {
        uint8_t* dest = buffer + static_cast<size_t>(i - h0) * filtered;
        dest[0] = 0;
        memcpy(dest + 1, row(i), rowBytes_);
    }
    const size_t historyBytes = static_cast<size_t>(r0 - h0) * filtered;
    const uint8_t* strip = buffer + historyBytes;
    const size_t length = static_cast<size_t>(r1 - r0) * filtered;
    const bool last = r1 == height_;

    if (!w.ready || deflateReset(&w.zs) != Z_OK) return;
    if (historyBytes > 0) {
        const size_t dict = std::min(historyBytes, kWindowBytes);
        // The dictionary is the data just before the strip, which a reader has in its window by
        // then, so matches may reach back across the strip's edge. With 36009 history bytes it
        // starts at byte 3241 of the buffer.
        if (deflateSetDictionary(&w.zs, strip - dict, static_cast<uInt>(dict)) != Z_OK) return;
    }
    std::vector<uint8_t>& deflated = w.deflated;
    deflated.resize(std::max<size_t>(deflated.size(), deflateBound(&w.zs, static_cast<uLong>(length)) + 64));
    w.zs.next_in = const_cast<uint8_t*>(strip);
    w.zs.avail_in = static_cast<uInt>(length);
    size_t produced = 0;
    for (;;) {
        if (produced == deflated.size()) deflated.resize(deflated.size() * 2);
        w.zs.next_out = deflated.data() + produced;
        w.zs.avail_out = static_cast<uInt>(deflated.size() - produced);
        // A sync flush ends on a byte boundary without closing the stream, so the next strip's
        // data can follow directly; only the last strip writes the final block.
        const int ret = deflate(&w.zs, last ? Z_FINISH : Z_SYNC_FLUSH);
        produced = deflated.size() - w.zs.avail_out;
        if (ret == Z_STREAM_ERROR) return;
        // Space left over after a sync flush shows that nothing is pending; a full buffer calls
        // for another round.
        if (last ? ret == Z_STREAM_END : (w.zs.avail_in == 0 && w.zs.avail_out != 0)) break;
    }
    out.data.assign(deflated.begin(), deflated.begin() + static_cast<long>(produced));
    // The checksum covers the uncompressed strip with its filter bytes, but not the dictionary.
    out.adler = adler32(adler32(0, nullptr, 0), strip, static_cast<uInt>(length));
    out.length = static_cast<uLong>(length);
    // A chunk's CRC covers its type and data but not its length. The last strip's CRC is completed
    // in writeStrip, because it includes the checksum of the whole stream.
    out.crc = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
    if (r0 == 0) {
        uint8_t header[2];
        zlibHeader(header);
        out.crc = crc32(out.crc, header, 2);
    }
    out.crc = crc32(out.crc, out.data.data(), static_cast<uInt>(out.data.size()));
    out.ok = true;
}

// Writes the strip of rows r0 .. r1 - 1 as one IDAT chunk.
bool PictureStream::writeStrip(const Strip& s, int32_t r0, int32_t r1) {
    if (!s.ok) return false;
    const bool firstStrip = r0 == 0, lastStrip = r1 == height_;
    // Combining needs the strips in picture order and the uncompressed length of the one being
    // added.
    adler_ = firstStrip ? s.adler : adler32_combine(adler_, s.adler, static_cast<z_off_t>(s.length));
    const size_t payload = (firstStrip ? 2 : 0) + s.data.size() + (lastStrip ? 4 : 0);
    // PNG limits the length of a chunk to 2^31-1 bytes.
    if (payload > 0x7fffffffu) return false;
    uint8_t head[8 + 2];
    putBigEndian32(head, static_cast<uint32_t>(payload));
    memcpy(head + 4, "IDAT", 4);
    size_t headBytes = 8;
    if (firstStrip) {
        zlibHeader(head + 8);
        headBytes = 10;
    }
    uLong crc = s.crc;
    uint8_t tail[8];
    size_t tailBytes = 0;
    if (lastStrip) {
        putBigEndian32(tail, static_cast<uint32_t>(adler_));
        crc = crc32(crc, tail, 4);
        tailBytes = 4;
    }
    // The CRC ends the chunk, at the start of tail or, in the last strip, behind the four checksum
    // bytes.
    putBigEndian32(tail + tailBytes, static_cast<uint32_t>(crc));
    tailBytes += 4;
    if (fwrite(head, 1, headBytes, file_) == headBytes &&
        fwrite(s.data.data(), 1, s.data.size(), file_) == s.data.size() &&
        fwrite(tail, 1, tailBytes, file_) == tailBytes)
        return true;
    writeError_ = errno;
    return false;
}
