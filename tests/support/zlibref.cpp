/*
 * Inflates data with zlib alone, giving other code a result to compare with: output bytes, success
 * flag and error text. Memory input goes through one inflate call into a buffer of fixed capacity,
 * while files are read in steps into a growing buffer up to a limit. Both keep the bytes produced
 * before a failure. A separate check sorts error texts by their endings.
 */
#include "zlibref.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace zref {

Result inflateRecord(const uint8_t* in, size_t n, size_t capacity) {
    Result r;
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, 15 + 32) != Z_OK) {
        r.error = "inflateInit2 failed";
        return r;
    }
    // zlib refuses a null output pointer even for no room at all.
    r.bytes.resize(std::max<size_t>(capacity, 1));
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = uInt(n);
    zs.next_out = r.bytes.data();
    // The true capacity, not the buffer's size, so a capacity of 0 offers no room.
    zs.avail_out = uInt(capacity);
    r.ok = inflate(&zs, Z_FINISH) == Z_STREAM_END;
    r.bytes.resize(capacity - zs.avail_out);
    if (!r.ok && zs.msg != nullptr) r.error = zs.msg;
    inflateEnd(&zs);
    return r;
}

Result readGzipFile(const std::string& path, size_t limit) {
    Result r;
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        r.error = "gzopen failed";
        return r;
    }
    size_t capacity = std::min<size_t>(150000, limit), total = 0;
    std::vector<uint8_t> buffer(capacity);
    for (;;) {
        // A full buffer at the limit is refused without looking for the end of the file, so an
        // output of exactly limit bytes fails too. With a limit of 400000 the capacity goes
        // 150000, 300000, 400000.
        if (total == capacity) {
            if (capacity >= limit) {
                r.error = "limit reached";
                break;
            }
            capacity = std::min(capacity * 2, limit);
            buffer.resize(capacity);
        }
        // gzread returns an int, so one request must not exceed INT_MAX.
        const size_t want = std::min<size_t>(capacity - total, INT_MAX);
        const int got = gzread(file, buffer.data() + total, unsigned(want));
        if (got < 0) {
            int code = 0;
            const char* message = gzerror(file, &code);
            // Copied before gzclose, which frees the message.
            r.error = message != nullptr ? message : "gzread failed";
            break;
        }
        if (got == 0) {
            r.ok = true;
            break;
        }
        total += size_t(got);
    }
    gzclose(file);
    buffer.resize(total);
    r.bytes = std::move(buffer);
    return r;
}

bool refusedByZlibOnly(const std::string& error) {
    static const char* const kMessages[] = {"invalid literal/length code", "invalid distance code",
                                            "too many length or distance symbols",
                                            "invalid bit length repeat"};
    for (const char* m : kMessages) {
        const size_t n = strlen(m);
        if (error.size() >= n && error.compare(error.size() - n, n, m) == 0) return true;
    }
    return false;
}

}  // namespace zref
